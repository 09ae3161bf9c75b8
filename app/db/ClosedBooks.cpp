/*
 * Keeps the books up to the owner's closing day as they were filed. The closing day is read from
 * the shared settings, either from a loaded map or by query, and a value that is no date counts as
 * none. requireOpen compares the days of a planned write with it and throws, while dayOfRow and
 * storedDay find the day a given or stored row counts on. Lots are the special case: their day may
 * have to be derived from the time they were recorded.
 */
#include "ClosedBooks.h"

#include "Database.h"
#include "Dates.h"
#include "Format.h"
#include "YearEnd.h"

namespace korvela::db {

namespace {

// Parsing and writing the day back gives one spelling of it; a text that does not parse becomes
// empty, which callers read as no closing day.
std::string asClosingDay(std::string_view value) {
    const auto day = domain::parseDate(value);
    return day ? domain::isoDate(*day) : std::string();
}

}  // namespace

std::string closedThrough(const SharedSettings& settings) {
    const auto found = settings.find(BOOKS_CLOSED_KEY);
    return found == settings.end() ? std::string() : asClosingDay(found->second);
}

std::string closedThrough(Db& db) {
    const Json rows = db.select("SELECT value FROM shared_settings WHERE key = ?",
                                Json::array({BOOKS_CLOSED_KEY}));
    // No row, a NULL and a value that is no text all read as no year closed.
    if (rows.empty() || !rows[0]["value"].is_string()) return {};
    return asClosingDay(rows[0]["value"].get<std::string>());
}

bool inClosedBooks(std::string_view closed, std::string_view day) {
    return domain::inClosedBooks(closed, day);
}

std::string closedBooksMessage(std::string_view closed) {
    return "締め日（" + domain::formatDateJa(closed) +
           "）以前の記録は、作成・変更・削除できません。締め日は決算の画面で変えられます。";
}

// The closing day is read once and holds for all of `days`; the first day inside the closed books
// throws, so the caller must ask before it writes.
void requireOpen(Db& db, std::initializer_list<std::string_view> days) {
    const std::string closed = closedThrough(db);
    for (std::string_view day : days)
        if (inClosedBooks(closed, day)) throw ClosedBooksError(closed);
}

namespace {

// These names go straight into the SQL of storedDay, so they are fixed literals. The nullptr for
// other tables is what isDatedTable tests.
const char* dayColumnOf(std::string_view table) {
    if (table == "orders") return "order_date";
    if (table == "expenses") return "expense_date";
    if (table == "inventory_entries") return "entry_date";
    if (table == "draws") return "draw_date";
    if (table == "production_batches") return "produced_on";
    return nullptr;
}

}  // namespace

bool isDatedTable(std::string_view table) {
    return dayColumnOf(table) != nullptr;
}

std::string dayOfRow(std::string_view table, const Json& row, const domain::Clock& clock) {
    const char* column = dayColumnOf(table);
    if (!column || !row.is_object()) return {};
    // A missing, null or non-text column reads as empty instead of throwing.
    const auto text = [&](const char* name) {
        const auto found = row.find(name);
        return found == row.end() || !found->is_string() ? std::string()
                                                         : found->get<std::string>();
    };
    if (table != "production_batches") return text(column);
    // A lot from a device of an earlier version has no day: it counts when it was recorded.
    ProductionBatch lot;
    lot.producedOn = text("produced_on");
    lot.createdAt = text("created_at");
    // With neither a day nor a recording time there is nothing to derive a day from.
    if (lot.producedOn.empty() && lot.createdAt.empty()) return {};
    return domain::lotDate(lot, clock);
}

Json withLotDay(std::string_view table, Json row, const domain::Clock& clock) {
    if (table == "production_batches") row["produced_on"] = dayOfRow(table, row, clock);
    return row;
}

std::string storedDay(Db& db, std::string_view table, RecordId id) {
    const char* column = dayColumnOf(table);
    if (!column) throw std::logic_error("no dated table: " + std::string(table));
    // A lot needs created_at as well, because dayOfRow falls back on it when produced_on is empty.
    const std::string columns =
        table == "production_batches" ? std::string("produced_on, created_at") : column;
    // Table and column names cannot be bound to a placeholder; the check above has already limited
    // them to the known tables, and the id is bound.
    const Json rows = db.select(
        "SELECT " + columns + " FROM " + std::string(table) + " WHERE id = ?", Json::array({id}));
    return rows.empty() ? std::string() : dayOfRow(table, rows[0], db.clock());
}

}  // namespace korvela::db
