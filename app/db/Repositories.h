#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FiledBooks.h"
#include "Journal.h"
#include "Json.h"
#include "Records.h"

// The only code that writes business records. Every write fires the change-capture
// triggers; nothing here knows about sync. Database errors pass through unchanged.
namespace korvela::host {
struct Cell;
}

namespace korvela::db {

class Db;

// ---- products ---------------------------------------------------------------
std::vector<Product> listProducts(Db& db);
RecordId createProduct(Db& db, const ProductInput& input);
// No statement at all when the patch holds no field.
void updateProduct(Db& db, RecordId id, const ProductPatch& patch);

std::vector<ProductCostItem> listCostItems(Db& db, RecordId productId);
void replaceCostItems(Db& db, RecordId productId, const std::vector<CostItemInput>& items);

std::vector<ProductionBatch> listBatches(Db& db, RecordId productId);
RecordId createBatch(Db& db, const BatchInput& input);
void updateBatch(Db& db, RecordId id, const BatchInput& input);
void deleteBatch(Db& db, RecordId id);

// Every listed product with its cost items and lots, read in a fixed number of queries.
struct ProductBundle {
    std::vector<Product> products;
    std::map<RecordId, std::vector<ProductCostItem>> costItemsByProduct;
    std::map<RecordId, std::vector<ProductionBatch>> batchesByProduct;
};
ProductBundle loadProductBundle(Db& db);

// ---- orders -----------------------------------------------------------------
std::vector<Order> listOrders(Db& db);
// The room listOrders leaves for orders saved later.
inline constexpr std::size_t ORDERS_HEADROOM = 1024;
// The orders of `ids` that exist, with their lines, in the order listOrders gives them.
std::vector<Order> ordersWithIds(Db& db, const std::vector<RecordId>& ids);
// "#" + one more than the largest number of any order; once shop orders are stored, the
// app's own series instead: MANUAL_SERIES + one more than its largest, at least 4 digits.
inline constexpr char MANUAL_SERIES[] = "M-";
std::string nextOrderNumber(Db& db);
// What a later shop export changes of an imported order: its status, its discount (a
// further refund) and the memo that notes it.
void updateShopOrderState(Db& db, RecordId id, OrderStatus status, Yen discount,
                          const std::string& memo);
// Orders the shop import stored before it kept the shop's identity (a JSON backup of that
// time) get their number as the shop's Name, as the schema upgrade gave them.
void markEarlierShopImports(Db& db);
// The order and its lines in one transaction.
RecordId createOrder(Db& db, const OrderInput& input);
struct CreatedOrder {
    RecordId id = 0;
    std::string orderNumber;
};
// A new order under the next order number, taken in the same write transaction that
// stores it, so that two saves never share a number.
CreatedOrder createOrderWithNextNumber(Db& db, OrderInput input);
void updateOrder(Db& db, RecordId id, const OrderInput& input);
void deleteOrder(Db& db, RecordId id);
std::vector<SaleLine> listSaleLines(Db& db);
// The same lines as listSaleLines, made from orders as listOrders gives them (with their
// lines), as the application reads them (domain::saleLinesIn).
std::vector<SaleLine> saleLinesOf(const std::vector<Order>& orders);
// "#" + (largest first digit run among the numbers, or 0) + 1.
std::string nextOrderNumberAfter(const std::vector<std::string>& orderNumbers);

// ---- expenses ---------------------------------------------------------------
std::vector<ExpenseCategory> listExpenseCategories(Db& db);
RecordId createExpenseCategory(Db& db, const ExpenseCategoryInput& input);
void updateExpenseCategory(Db& db, RecordId id, const ExpenseCategoryInput& input);
void deleteExpenseCategory(Db& db, RecordId id);

std::vector<Expense> listExpenses(Db& db);
RecordId createExpense(Db& db, const ExpenseInput& input);
void updateExpense(Db& db, RecordId id, const ExpensePatch& patch);
void deleteExpense(Db& db, RecordId id);
AllocationRatios parseAllocationRatios(const Json& value);
AllocationRatios parseAllocationRatios(const host::Cell& value);
std::string allocationRatiosText(const AllocationRatios& ratios);

// ---- stock, draws, backups --------------------------------------------------
std::vector<InventoryEntry> listInventoryEntries(Db& db);
RecordId createInventoryEntry(Db& db, const InventoryEntryInput& input);
void deleteInventoryEntry(Db& db, RecordId id);

std::vector<Draw> listDraws(Db& db);
RecordId createDraw(Db& db, const DrawInput& input);
void updateDraw(Db& db, RecordId id, const DrawPatch& patch);
void deleteDraw(Db& db, RecordId id);

// Newest first.
std::vector<JournalExport> listJournalExports(Db& db);
// Also drops what it wrote record by record: those records export again.
void deleteJournalExport(Db& db, RecordId id);

// What the exports to `format` wrote, record by record (the latest line of each record), and
// the exports that kept such lines (those that did not are from before the register by
// record).
struct JournalWrittenBook {
    std::map<domain::WrittenKey, domain::WrittenRecord> records;
    std::set<RecordId> exportsWithLines;
};
JournalWrittenBook journalWritten(Db& db, const std::string& format);
// One export: its register row, and a line per record it wrote (and per record an earlier
// export is taken to have written: `adopted`, tied to that export), in one transaction.
RecordId recordJournalExport(
    Db& db, const JournalExportInput& input, const std::vector<domain::JournalPlan::Line>& lines,
    const std::vector<std::pair<RecordId, domain::JournalPlan::Line>>& adopted = {});
// The formats a record stands written to, with when: (format, exported_at), one a format,
// the latest first. A record taken back by its last export stands nowhere.
std::vector<std::pair<std::string, std::string>> journalWrittenOf(Db& db,
                                                                  domain::JournalSource source,
                                                                  RecordId id);
// The entry as the register keeps it, and back; text that is no such entry reads as none.
std::string journalEntryText(const domain::JournalEntry& entry);
std::optional<domain::JournalEntry> journalEntryFromText(const std::string& text);

std::vector<BackupRecord> listBackups(Db& db);
// Returns the id SQLite assigned.
std::int64_t insertBackupRecord(Db& db, const BackupRecordInput& input);
void deleteBackupRecord(Db& db, std::int64_t id);

// ---- settings ---------------------------------------------------------------
Settings getSettings(Db& db);
// Writes all eight keys (and any extra ones) in one transaction; returns what was written.
Settings saveSettings(Db& db, const SettingsPatch& patch);
SharedSettings listSharedSettings(Db& db);
void setSharedSetting(Db& db, const std::string& key, const std::string& value);
// The owner's statement line per expense category, kept as a JSON object in one shared
// setting. Text that is no such object reads as no choice.
inline constexpr char STATEMENT_LINES_KEY[] = "statement_expense_lines";
// Kept by category id so that a rename moves nothing; read back by today's names.
std::map<std::string, std::string> statementLineChoices(
    const SharedSettings& settings, const std::vector<ExpenseCategory>& categories);
std::string statementLineChoicesText(const std::map<std::string, std::string>& choices,
                                     const std::vector<ExpenseCategory>& categories);
// What the closing day filed (domain::FILED_BOOKS_KEY), kept as a JSON object in one shared
// setting; text that is not one reads as nothing filed.
domain::FiledBooks filedBooks(const SharedSettings& settings);
std::string filedBooksText(const domain::FiledBooks& filed);
// Moves the closing day (empty: none) and what it files, in one transaction, so that every
// device receives the day with its filed values.
void setClosingDay(Db& db, const std::string& day, const domain::FiledBooks& filed);
// The accounts of the journal export, kept as a JSON object in one shared setting: the
// defaults with the owner's choices over them. Text that is no such object reads as none.
inline constexpr char JOURNAL_ACCOUNTS_KEY[] = "journal_accounts";
domain::JournalAccounts journalAccounts(const SharedSettings& settings);
// Only what differs from the defaults is kept.
std::string journalAccountsText(const domain::JournalAccounts& accounts);

}  // namespace korvela::db
