/*
 * Reads and writes expenses and their categories. Creating or changing an expense passes the
 * record gate first, then opens a write transaction in which requireOpen checks the days concerned
 * against the closed books before the statement runs; a delete needs only the second check.
 * Categories have no day of their own, so creating or changing one skips the closed books, and
 * deleting one looks at the expenses that use it. Reads map rows by column name and replace
 * unknown stored texts with defaults. The allocation ratios live in one text column as JSON, and
 * both directions of that conversion are here.
 */
#include "ClosedBooks.h"
#include "Coerce.h"
#include "Database.h"
#include "Format.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

namespace {

// A missing reference is written as SQL NULL, not as 0 or an empty text.
Json idOrNull(const std::optional<RecordId>& id) {
    return id ? Json(*id) : Json(nullptr);
}

// A query that feeds this has to select every column named here, the category's two under the
// aliases category_name and category_kind. The type f returns decides which overload of
// parseAllocationRatios is used.
template <typename Fields>
Expense expenseFrom(Fields f) {
    Expense e;
    e.id = toInteger(f("id"));
    e.expenseDate = toText(f("expense_date"));
    e.amount = toInteger(f("amount"));
    e.categoryId = toPositiveIdOrNull(f("category_id"));
    e.payee = toText(f("payee"));
    e.paymentMethod = toText(f("payment_method"));
    e.productId = toPositiveIdOrNull(f("product_id"));
    e.batchId = toPositiveIdOrNull(f("batch_id"));
    e.isCommon = toFlag(f("is_common"));
    // An unknown text reads as None, so one odd row does not stop the whole list from loading.
    e.allocationMethod =
        allocationMethodFromText(toText(f("allocation_method"))).value_or(AllocationMethod::None);
    e.allocationRatios = parseAllocationRatios(f("allocation_ratios"));
    e.receiptPath = toText(f("receipt_path"));
    e.memo = toText(f("memo"));
    e.createdAt = toText(f("created_at"));
    e.updatedAt = toText(f("updated_at"));
    e.categoryName = toTextOrNull(f("category_name"));
    // Null when the join found no category; the kind then stays as it was constructed.
    if (const auto kind = toTextOrNull(f("category_kind")))
        e.categoryKind = categoryKindFromText(*kind);
    return e;
}

// Takes an object as it is and gives an array's elements their positions as keys: [50, 30] gets
// the keys "0" and "1". Other JSON, and text that is not JSON, reads as no ratios.
AllocationRatios parseAllocationRatiosText(std::string_view text) {
    AllocationRatios ratios;
    if (text == "{}") return ratios;  // most expenses
    // With exceptions switched off, broken text yields a discarded value, which is neither object
    // nor array and so falls through to the empty map.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        for (const auto& [key, v] : parsed.items()) ratios[key] = toNumber(v, 0);
    } else if (parsed.is_array()) {
        for (std::size_t i = 0; i < parsed.size(); ++i)
            ratios[std::to_string(i)] = toNumber(parsed[i], 0);
    }
    return ratios;
}

}  // namespace

AllocationRatios parseAllocationRatios(const Cell& value) {
    if (value.kind != Cell::Kind::Text) return {};
    return parseAllocationRatiosText(value.text);
}

AllocationRatios parseAllocationRatios(const Json& value) {
    if (!value.is_string()) return {};
    return parseAllocationRatiosText(value.get_ref<const std::string&>());
}

std::string allocationRatiosText(const AllocationRatios& ratios) {
    // Started as an object, because a default Json would dump an empty map as "null" instead of
    // the "{}" the reader expects for most expenses.
    Json object = Json::object();
    for (const auto& [key, share] : ratios) {
        // Whole shares are written as integers, as any JSON writer would.
        if (share == static_cast<double>(static_cast<std::int64_t>(share)))
            object[key] = static_cast<std::int64_t>(share);
        else
            object[key] = share;
    }
    return object.dump();
}

std::vector<ExpenseCategory> listExpenseCategories(Db& db) {
    std::vector<ExpenseCategory> categories;
    forEachRow(db, "SELECT id, name, kind, is_system FROM expense_categories ORDER BY id",
               [&](auto f) {
                   categories.push_back(
                       {toInteger(f("id")), toText(f("name")),
                        categoryKindFromText(toText(f("kind"))).value_or(CategoryKind::Variable),
                        toFlag(f("is_system"))});
               });
    return categories;
}

// is_system is a fixed 0 in the statement: a category created here is not a system one, and the
// update below leaves that flag alone.
RecordId createExpenseCategory(Db& db, const ExpenseCategoryInput& in) {
    requireSoundRecord("expense_categories", {{"name", in.name}},
                       recordTableLabel("expense_categories"));
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.exec(
        "INSERT INTO expense_categories (id, name, kind, is_system, created_at, updated_at)"
        " VALUES (?, ?, ?, 0, ?, ?)",
        Json::array({id, in.name, std::string(storedText(in.kind)), now, now}));
    return id;
}

void updateExpenseCategory(Db& db, RecordId id, const ExpenseCategoryInput& in) {
    requireSoundRecord("expense_categories", {{"name", in.name}},
                       recordTableLabel("expense_categories"));
    db.exec("UPDATE expense_categories SET name = ?, kind = ?, updated_at = ? WHERE id = ?",
            Json::array({in.name, std::string(storedText(in.kind)), db.nowIso(), id}));
}

// The check and the delete share one transaction, so no expense can be filed under the category
// between them.
void deleteExpenseCategory(Db& db, RecordId id) {
    db.writeTransaction([&] {
        // Its expenses would lose their category, filed ones too (inClosedBooks, in SQL).
        const std::string closed = closedThrough(db);
        // Days are compared as text, which works for year-first dates of fixed width; substr cuts
        // a time off. With the books closed through 2024-03-31, "2024-03-31T10:00" blocks the
        // delete and "2024-04-01" does not. An expense without a date does not block it, and an
        // empty closed day skips the check.
        if (!closed.empty() &&
            !db.select("SELECT 1 FROM expenses WHERE category_id = ? AND expense_date <> ''"
                       " AND substr(expense_date, 1, 10) <= ? LIMIT 1",
                       Json::array({id, closed}))
                 .empty())
            throw ClosedBooksError(closed,
                                   "締め日（" + domain::formatDateJa(closed) +
                                       "）以前の経費が使っているカテゴリーは削除できません");
        db.exec("DELETE FROM expense_categories WHERE id = ?", Json::array({id}));
    });
}

// The LEFT JOIN keeps expenses that have no category. The id settles the order within one day, so
// the list comes out the same on each read.
std::vector<Expense> listExpenses(Db& db) {
    std::vector<Expense> expenses;
    expenses.reserve(rowCount(db, "SELECT count(*) AS n FROM expenses"));
    forEachRow(db,
               "SELECT e.id, e.expense_date, e.amount, e.category_id, e.payee, e.payment_method,"
               " e.product_id, e.batch_id, e.is_common, e.allocation_method,"
               " e.allocation_ratios, e.receipt_path, e.memo, e.created_at, e.updated_at,"
               " c.name AS category_name, c.kind AS category_kind FROM expenses e"
               " LEFT JOIN expense_categories c ON c.id = e.category_id"
               " ORDER BY e.expense_date DESC, e.id DESC",
               [&](auto f) { expenses.push_back(expenseFrom(f)); });
    return expenses;
}

RecordId createExpense(Db& db, const ExpenseInput& in) {
    requireSoundRecord("expenses",
                       {{"expense_date", in.expenseDate},
                        {"amount", in.amount},
                        {"payee", in.payee},
                        {"payment_method", in.paymentMethod},
                        {"receipt_path", in.receiptPath},
                        {"memo", in.memo}},
                       recordTableLabel("expenses"));
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.writeTransaction([&] {
        // Checked inside the transaction, so the books cannot be closed between the check and the
        // insert.
        requireOpen(db, {in.expenseDate});
        db.exec(
            "INSERT INTO expenses (id, expense_date, amount, category_id, payee, payment_method, "
            "product_id,"
            " batch_id, is_common, allocation_method, allocation_ratios, receipt_path, memo, "
            "created_at,"
            " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            Json::array({id, in.expenseDate, in.amount, idOrNull(in.categoryId), in.payee,
                         in.paymentMethod, idOrNull(in.productId), idOrNull(in.batchId),
                         in.isCommon ? 1 : 0, std::string(storedText(in.allocationMethod)),
                         allocationRatiosText(in.allocationRatios.value_or(AllocationRatios{})),
                         in.receiptPath, in.memo, now, now}));
    });
    return id;
}

void updateExpense(Db& db, RecordId id, const ExpensePatch& p) {
    PatchUpdate update;
    update.add("expense_date", p.expenseDate);
    update.add("amount", p.amount);
    update.add("category_id", p.categoryId);
    update.add("payee", p.payee);
    update.add("payment_method", p.paymentMethod);
    update.add("product_id", p.productId);
    update.add("batch_id", p.batchId);
    update.add("is_common", p.isCommon, [](bool common) { return Json(common ? 1 : 0); });
    update.add("allocation_method", p.allocationMethod,
               [](AllocationMethod m) { return Json(std::string(storedText(m))); });
    // null writes the text of an empty map: the column is NOT NULL.
    if (p.allocationRatios.present()) {
        PatchField<std::string> text =
            allocationRatiosText(p.allocationRatios.value().value_or(AllocationRatios{}));
        update.add("allocation_ratios", text);
    }
    update.add("receipt_path", p.receiptPath);
    update.add("memo", p.memo);
    // Comes after the last add, because the gate judges the fields collected so far; one added
    // below this line would be written unjudged.
    requireSoundRecord("expenses", update.fields(), recordTableLabel("expenses"));
    db.writeTransaction([&] {
        const std::string moved = p.expenseDate.value().value_or(std::string());
        // Both days count: an expense may neither leave a closed period nor be moved into one. The
        // stored day has to be read before update.run, which may overwrite it.
        requireOpen(db, {storedDay(db, "expenses", id), moved});
        update.run(db, "expenses", id);
    });
}

void deleteExpense(Db& db, RecordId id) {
    db.writeTransaction([&] {
        // The day is taken from the stored row, so this has to come before the delete.
        requireOpen(db, {storedDay(db, "expenses", id)});
        db.exec("DELETE FROM expenses WHERE id = ?", Json::array({id}));
    });
}

}  // namespace korvela::db
