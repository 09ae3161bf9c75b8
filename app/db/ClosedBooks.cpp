#include "ClosedBooks.h"

#include "Database.h"
#include "Dates.h"
#include "Format.h"
#include "YearEnd.h"

namespace korvela::db {

namespace {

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
    if (rows.empty() || !rows[0]["value"].is_string()) return {};
    return asClosingDay(rows[0]["value"].get<std::string>());
}

bool inClosedBooks(std::string_view closed, std::string_view day) {
    return !closed.empty() && !day.empty() && day.substr(0, 10) <= closed;
}

std::string closedBooksMessage(std::string_view closed) {
    return "締め日（" + domain::formatDateJa(closed) +
           "）以前の記録は、作成・変更・削除できません。締め日は決算の画面で変えられます。";
}

void requireOpen(Db& db, std::initializer_list<std::string_view> days) {
    const std::string closed = closedThrough(db);
    for (std::string_view day : days)
        if (inClosedBooks(closed, day)) throw ClosedBooksError(closed);
}

std::string storedDay(Db& db, std::string_view table, RecordId id) {
    std::string column;
    if (table == "orders")
        column = "order_date";
    else if (table == "expenses")
        column = "expense_date";
    else if (table == "inventory_entries")
        column = "entry_date";
    else if (table == "draws")
        column = "draw_date";
    else if (table == "production_batches")
        column = "created_at";
    else
        throw std::logic_error("no dated table: " + std::string(table));
    const Json rows =
        db.select("SELECT " + column + " AS day FROM " + std::string(table) + " WHERE id = ?",
                  Json::array({id}));
    if (rows.empty() || !rows[0]["day"].is_string()) return {};
    std::string day = rows[0]["day"].get<std::string>();
    if (table != "production_batches") return day;
    ProductionBatch lot;
    lot.createdAt = std::move(day);
    return domain::lotDate(lot, db.clock());
}

}  // namespace korvela::db
