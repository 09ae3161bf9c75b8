#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Patch.h"

// Plain records of the database, with the field names the whole application uses.
// Standard C++ only: the business rules read these without Qt or the database.
namespace korvela {

// Key of every business row: milliseconds since 2024-01-01 × 4096 + a random part.
using RecordId = std::int64_t;
// An amount of money in whole yen.
using Yen = std::int64_t;

// Closed sets of values. The database stores them as texts (the schema checks them);
// the database layer converts at its boundary, everything above works with these.
enum class CostMethod { PerUnit, Weighted, Both };
enum class OrderStatus { Pending, Paid, Refunded, Cancelled };
enum class CategoryKind { Fixed, Variable };
enum class AllocationMethod { Revenue, Quantity, Manual, None };
// Household: goods taken for own use or given away (家事消費・贈答), counted as revenue too.
enum class StockMovement { In, Return, Damage, Sample, Adjustment, Household };

// ---- products ---------------------------------------------------------------

struct Product {
    RecordId id = 0;
    std::string productId;  // the owner's own product code
    std::string sku;
    std::string name;
    std::string category;
    std::string variation;
    std::string size;
    std::string color;
    Yen price = 0;
    std::string imagePath;
    std::string memo;
    std::optional<std::string> saleStartDate;
    std::optional<std::string> saleEndDate;
    bool isActive = true;
    std::optional<std::string> archivedAt;
    CostMethod costMethod = CostMethod::PerUnit;
    Yen breakEvenInitialCost = 0;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const Product&) const = default;
};

struct ProductInput {
    std::string productId;
    std::string sku;
    std::string name;
    std::string category;
    std::string variation;
    std::string size;
    std::string color;
    Yen price = 0;
    std::string imagePath;
    std::string memo;
    std::optional<std::string> saleStartDate;
    std::optional<std::string> saleEndDate;
    std::optional<bool> isActive;  // absent counts as active
    CostMethod costMethod = CostMethod::PerUnit;
    Yen breakEvenInitialCost = 0;
};

struct ProductPatch {
    PatchField<std::string> productId;
    PatchField<std::string> sku;
    PatchField<std::string> name;
    PatchField<std::string> category;
    PatchField<std::string> variation;
    PatchField<std::string> size;
    PatchField<std::string> color;
    PatchField<Yen> price;
    PatchField<std::string> imagePath;
    PatchField<std::string> memo;
    PatchField<std::string> saleStartDate;
    PatchField<std::string> saleEndDate;
    PatchField<bool> isActive;
    PatchField<CostMethod> costMethod;
    PatchField<Yen> breakEvenInitialCost;
};

struct ProductCostItem {
    RecordId id = 0;
    RecordId productId = 0;
    std::string label;
    Yen unitAmount = 0;  // per unit
    std::int64_t sortOrder = 0;

    bool operator==(const ProductCostItem&) const = default;
};

struct CostItemInput {
    std::string label;
    Yen unitAmount = 0;
};

struct BatchCostItem {
    RecordId id = 0;
    RecordId batchId = 0;
    std::string label;
    Yen amount = 0;  // for the whole lot
    std::int64_t sortOrder = 0;

    bool operator==(const BatchCostItem&) const = default;
};

struct BatchCostItemInput {
    std::string label;
    Yen amount = 0;
};

struct ProductionBatch {
    RecordId id = 0;
    RecordId productId = 0;
    std::string batchName;
    std::int64_t quantity = 0;
    std::string note;
    std::string createdAt;
    std::string updatedAt;
    std::vector<BatchCostItem> costItems;
    // The business day it was made or bought; empty on a lot from before lots had days,
    // which then counts on the local day it was recorded.
    std::string producedOn;

    bool operator==(const ProductionBatch&) const = default;
};

struct BatchInput {
    RecordId productId = 0;  // used on create only
    std::string batchName;
    std::int64_t quantity = 0;
    std::string note;
    std::vector<BatchCostItemInput> costItems;
    std::string producedOn;  // YYYY-MM-DD; on create today when empty, on update kept
};

// ---- orders -----------------------------------------------------------------

struct OrderItem {
    RecordId id = 0;
    RecordId orderId = 0;
    RecordId productId = 0;
    std::string variant;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;

    bool operator==(const OrderItem&) const = default;
};

struct OrderItemInput {
    RecordId productId = 0;
    std::string variant;
    std::int64_t quantity = 1;
    Yen unitPrice = 0;
};

// What the figures read of every order comes first, together: a pass over the orders then
// touches about one cache line of each.
struct Order {
    std::string orderDate;
    std::vector<OrderItem> items;
    OrderStatus status = OrderStatus::Paid;
    Yen shippingIncome = 0;
    Yen discount = 0;
    Yen paymentFee = 0;
    RecordId id = 0;
    std::string orderNumber;
    std::string channel;
    std::string paymentMethod;
    std::string customerName;
    std::string memo;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const Order&) const = default;
};

struct OrderInput {
    std::string orderNumber;
    std::string orderDate;
    OrderStatus status = OrderStatus::Paid;
    std::string channel = "Shopify";
    std::string paymentMethod;
    std::string customerName;
    Yen shippingIncome = 0;
    Yen discount = 0;
    Yen paymentFee = 0;
    std::string memo;
    std::vector<OrderItemInput> items;
    // The shop's own identity of an imported order (its export Id, its Name); empty for an
    // order entered in the app. Set when the order is made, never changed by an edit.
    std::string shopOrderId;
    std::string shopOrderName;
};

// One order line joined with its order (the `sales` view).
struct SaleLine {
    RecordId id = 0;
    RecordId orderId = 0;
    std::string orderNumber;
    std::string date;
    RecordId productId = 0;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
    Yen lineSubtotal = 0;
    Yen orderDiscount = 0;
    Yen shippingIncome = 0;
    Yen paymentFee = 0;
    std::string channel;
    std::string paymentMethod;
    std::string customerName;
    OrderStatus status = OrderStatus::Paid;
    std::string memo;

    bool operator==(const SaleLine&) const = default;
};

// ---- expenses ---------------------------------------------------------------

struct ExpenseCategory {
    RecordId id = 0;
    std::string name;
    CategoryKind kind = CategoryKind::Variable;
    bool isSystem = false;

    bool operator==(const ExpenseCategory&) const = default;
};

struct ExpenseCategoryInput {
    std::string name;
    CategoryKind kind = CategoryKind::Variable;
};

// Product id (as text) → share, for the "manual" allocation.
using AllocationRatios = std::map<std::string, double>;

struct Expense {
    RecordId id = 0;
    std::string expenseDate;
    Yen amount = 0;
    std::optional<RecordId> categoryId;
    std::string payee;
    std::string paymentMethod;
    std::optional<RecordId> productId;
    std::optional<RecordId> batchId;
    bool isCommon = false;
    AllocationMethod allocationMethod = AllocationMethod::None;
    AllocationRatios allocationRatios;
    std::string receiptPath;
    std::string memo;
    std::string createdAt;
    std::string updatedAt;
    // From the joined category; absent when the expense has none.
    std::optional<std::string> categoryName;
    std::optional<CategoryKind> categoryKind;

    bool operator==(const Expense&) const = default;
};

struct ExpenseInput {
    std::string expenseDate;
    Yen amount = 0;
    std::optional<RecordId> categoryId;
    std::string payee;
    std::string paymentMethod;
    std::optional<RecordId> productId;
    std::optional<RecordId> batchId;
    bool isCommon = false;
    AllocationMethod allocationMethod = AllocationMethod::None;
    std::optional<AllocationRatios> allocationRatios;
    std::string receiptPath;
    std::string memo;
};

struct ExpensePatch {
    PatchField<std::string> expenseDate;
    PatchField<Yen> amount;
    PatchField<RecordId> categoryId;
    PatchField<std::string> payee;
    PatchField<std::string> paymentMethod;
    PatchField<RecordId> productId;
    PatchField<RecordId> batchId;
    PatchField<bool> isCommon;
    PatchField<AllocationMethod> allocationMethod;
    PatchField<AllocationRatios> allocationRatios;
    PatchField<std::string> receiptPath;
    PatchField<std::string> memo;
};

// ---- stock, draws, backups --------------------------------------------------

struct InventoryEntry {
    RecordId id = 0;
    RecordId productId = 0;
    std::string entryDate;
    StockMovement type = StockMovement::In;
    std::int64_t quantity = 0;
    std::string note;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const InventoryEntry&) const = default;
};

struct InventoryEntryInput {
    RecordId productId = 0;
    std::string entryDate;
    StockMovement type = StockMovement::In;
    std::int64_t quantity = 0;
    std::string note;
};

struct Draw {
    RecordId id = 0;
    std::string drawDate;
    std::string kind = "draw";  // "draw" or "repay"
    Yen amount = 0;
    std::string method;
    std::string note;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const Draw&) const = default;
};

// One file of journal entries written for a bookkeeping product: its format and the days
// it covers, so that the same days are not exported to it twice.
struct JournalExport {
    RecordId id = 0;
    std::string format;  // "yayoi", "moneyforward" or "freee"
    std::string rangeStart;
    std::string rangeEnd;
    std::int64_t entryCount = 0;
    std::string exportedAt;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const JournalExport&) const = default;
};

struct JournalExportInput {
    std::string format;
    std::string rangeStart;
    std::string rangeEnd;
    std::int64_t entryCount = 0;
};

struct DrawInput {
    std::string drawDate;
    std::string kind = "draw";
    Yen amount = 0;
    std::string method;
    std::string note;
};

struct DrawPatch {
    PatchField<std::string> drawDate;
    PatchField<std::string> kind;
    PatchField<Yen> amount;
    PatchField<std::string> method;
    PatchField<std::string> note;
};

struct BackupRecord {
    std::int64_t id = 0;  // SQLite's own sequence, not a RecordId
    std::string fileName;
    std::string filePath;
    std::string kind = "db";  // "db" or "json"
    std::int64_t size = 0;
    std::string createdAt;

    bool operator==(const BackupRecord&) const = default;
};

struct BackupRecordInput {
    std::string fileName;
    std::string filePath;
    std::string kind = "db";
    std::int64_t size = 0;
    std::string createdAt;  // now when empty
};

// ---- settings ---------------------------------------------------------------

// Device-local settings. The two numbers are read without validation, so a stored text
// that is not a number reads as NaN.
struct Settings {
    std::string companyName = "KORVELA";
    std::string currency = "JPY";
    double fiscalStartMonth = 1;
    std::string logoPath;
    std::string themeMode = "system";     // "system", "light" or "dark"
    std::string backupSchedule = "none";  // "none", "daily" or "weekly"
    double backupRetention = 30;
    bool setupComplete = false;

    bool operator==(const Settings&) const = default;
};

inline const Settings DEFAULT_SETTINGS{};

struct SettingsPatch {
    std::optional<std::string> companyName;
    std::optional<std::string> currency;
    std::optional<double> fiscalStartMonth;
    std::optional<std::string> logoPath;
    std::optional<std::string> themeMode;
    std::optional<std::string> backupSchedule;
    std::optional<double> backupRetention;
    std::optional<bool> setupComplete;
    // Further keys are written as given.
    std::map<std::string, std::string> extra;
};

// Values every device shares, by key.
using SharedSettings = std::map<std::string, std::string>;

}  // namespace korvela
