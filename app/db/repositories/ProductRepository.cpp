#include <unordered_map>

#include "Coerce.h"
#include "Database.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

namespace {

Json textOrNull(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Product productFromRow(const Json& row) {
    Product p;
    p.id = toInteger(col(row, "id"));
    p.productId = toText(col(row, "product_id"));
    p.sku = toText(col(row, "sku"));
    p.name = toText(col(row, "name"));
    p.category = toText(col(row, "category"));
    p.variation = toText(col(row, "variation"));
    p.size = toText(col(row, "size"));
    p.color = toText(col(row, "color"));
    p.price = toInteger(col(row, "price"));
    p.imagePath = toText(col(row, "image_path"));
    p.memo = toText(col(row, "memo"));
    p.saleStartDate = toTextOrNull(col(row, "sale_start_date"));
    p.saleEndDate = toTextOrNull(col(row, "sale_end_date"));
    p.isActive = toFlag(col(row, "is_active"));
    p.archivedAt = toTextOrNull(col(row, "archived_at"));
    p.costMethod =
        costMethodFromText(toText(col(row, "cost_method"))).value_or(CostMethod::PerUnit);
    p.breakEvenInitialCost = toInteger(col(row, "break_even_initial_cost"));
    p.createdAt = toText(col(row, "created_at"));
    p.updatedAt = toText(col(row, "updated_at"));
    return p;
}

ProductCostItem costItemFromRow(const Json& row) {
    return {toInteger(col(row, "id")), toInteger(col(row, "product_id")), toText(col(row, "label")),
            toInteger(col(row, "unit_amount")), toInteger(col(row, "sort_order"))};
}

ProductionBatch batchFromRow(const Json& row) {
    ProductionBatch b;
    b.id = toInteger(col(row, "id"));
    b.productId = toInteger(col(row, "product_id"));
    b.batchName = toText(col(row, "batch_name"));
    b.quantity = toInteger(col(row, "quantity"));
    b.note = toText(col(row, "note"));
    b.createdAt = toText(col(row, "created_at"));
    b.updatedAt = toText(col(row, "updated_at"));
    return b;
}

BatchCostItem batchCostItemFromRow(const Json& row) {
    return {toInteger(col(row, "id")), toInteger(col(row, "batch_id")), toText(col(row, "label")),
            toInteger(col(row, "amount")), toInteger(col(row, "sort_order"))};
}

constexpr char BATCH_COLUMNS[] =
    "id, product_id, batch_name, quantity, note, created_at, updated_at";
constexpr char BATCH_ITEM_COLUMNS[] = "bci.id, bci.batch_id, bci.label, bci.amount, bci.sort_order";

void appendBatchItems(std::vector<SqlStatement>& statements, Db& db, RecordId batchId,
                      const std::vector<BatchCostItemInput>& items, const std::string& now) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        statements.push_back(
            {"INSERT INTO batch_cost_items (id, batch_id, label, amount, sort_order, created_at, "
             "updated_at)"
             " VALUES (?, ?, ?, ?, ?, ?, ?)",
             Json::array(
                 {db.newRecordId(), batchId, items[i].label, items[i].amount, i, now, now})});
    }
}

// Attaches cost items (ordered by sort_order, id) to their lots, keeping that order.
void attachBatchItems(std::vector<ProductionBatch>& batches, const Json& itemRows) {
    std::unordered_map<RecordId, std::vector<BatchCostItem>> byBatch;
    for (const Json& row : itemRows) {
        BatchCostItem item = batchCostItemFromRow(row);
        byBatch[item.batchId].push_back(std::move(item));
    }
    for (ProductionBatch& batch : batches) {
        if (auto it = byBatch.find(batch.id); it != byBatch.end())
            batch.costItems = std::move(it->second);
    }
}

}  // namespace

std::vector<Product> listProducts(Db& db) {
    std::vector<Product> products;
    for (const Json& row :
         db.select("SELECT * FROM products WHERE archived_at IS NULL ORDER BY name"))
        products.push_back(productFromRow(row));
    return products;
}

RecordId createProduct(Db& db, const ProductInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    db.exec(
        "INSERT INTO products (id, product_id, sku, name, category, variation, size, color, price,"
        " image_path, memo, sale_start_date, sale_end_date, is_active, cost_method,"
        " break_even_initial_cost, created_at, updated_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        Json::array({id, in.productId, in.sku, in.name, in.category, in.variation, in.size,
                     in.color, in.price, in.imagePath, in.memo, textOrNull(in.saleStartDate),
                     textOrNull(in.saleEndDate), in.isActive.value_or(true) ? 1 : 0,
                     std::string(storedText(in.costMethod)), in.breakEvenInitialCost, now, now}));
    return id;
}

void updateProduct(Db& db, RecordId id, const ProductPatch& p) {
    PatchUpdate update;
    update.add("product_id", p.productId);
    update.add("sku", p.sku);
    update.add("name", p.name);
    update.add("category", p.category);
    update.add("variation", p.variation);
    update.add("size", p.size);
    update.add("color", p.color);
    update.add("price", p.price);
    update.add("image_path", p.imagePath);
    update.add("memo", p.memo);
    update.add("sale_start_date", p.saleStartDate);
    update.add("sale_end_date", p.saleEndDate);
    update.add("is_active", p.isActive, [](bool active) { return Json(active ? 1 : 0); });
    update.add("cost_method", p.costMethod,
               [](CostMethod m) { return Json(std::string(storedText(m))); });
    update.add("break_even_initial_cost", p.breakEvenInitialCost);
    update.run(db, "products", id);
}

std::vector<ProductCostItem> listCostItems(Db& db, RecordId productId) {
    std::vector<ProductCostItem> items;
    for (const Json& row :
         db.select("SELECT id, product_id, label, unit_amount, sort_order FROM product_cost_items"
                   " WHERE product_id = ? ORDER BY sort_order, id",
                   Json::array({productId})))
        items.push_back(costItemFromRow(row));
    return items;
}

void replaceCostItems(Db& db, RecordId productId, const std::vector<CostItemInput>& items) {
    const std::string now = db.nowIso();
    std::vector<SqlStatement> statements{
        {"DELETE FROM product_cost_items WHERE product_id = ?", Json::array({productId})}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        statements.push_back(
            {"INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order, "
             "created_at,"
             " updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
             Json::array(
                 {db.newRecordId(), productId, items[i].label, items[i].unitAmount, i, now, now})});
    }
    db.execInTransaction(statements);
}

std::vector<ProductionBatch> listBatches(Db& db, RecordId productId) {
    std::vector<ProductionBatch> batches;
    for (const Json& row :
         db.select(std::string("SELECT ") + BATCH_COLUMNS +
                       " FROM production_batches WHERE product_id = ? ORDER BY id",
                   Json::array({productId})))
        batches.push_back(batchFromRow(row));
    attachBatchItems(batches,
                     db.select(std::string("SELECT ") + BATCH_ITEM_COLUMNS +
                                   " FROM batch_cost_items bci"
                                   " JOIN production_batches pb ON pb.id = bci.batch_id"
                                   " WHERE pb.product_id = ? ORDER BY bci.sort_order, bci.id",
                               Json::array({productId})));
    return batches;
}

RecordId createBatch(Db& db, const BatchInput& in) {
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    // The lot and its cost items together, so a failing item leaves no lot behind.
    std::vector<SqlStatement> statements{
        {std::string("INSERT INTO production_batches (") + BATCH_COLUMNS +
             ") VALUES (?, ?, ?, ?, ?, ?, ?)",
         Json::array({id, in.productId, in.batchName, in.quantity, in.note, now, now})}};
    appendBatchItems(statements, db, id, in.costItems, now);
    db.execInTransaction(statements);
    return id;
}

void updateBatch(Db& db, RecordId id, const BatchInput& in) {
    const std::string now = db.nowIso();
    std::vector<SqlStatement> statements{
        {"UPDATE production_batches SET batch_name = ?, quantity = ?, note = ?, updated_at = ? "
         "WHERE id = ?",
         Json::array({in.batchName, in.quantity, in.note, now, id})},
        {"DELETE FROM batch_cost_items WHERE batch_id = ?", Json::array({id})}};
    appendBatchItems(statements, db, id, in.costItems, now);
    db.execInTransaction(statements);
}

void deleteBatch(Db& db, RecordId id) {
    db.exec("DELETE FROM production_batches WHERE id = ?", Json::array({id}));
}

ProductBundle loadProductBundle(Db& db) {
    ProductBundle bundle;
    bundle.products = listProducts(db);
    for (const Product& p : bundle.products) {
        bundle.costItemsByProduct[p.id];
        bundle.batchesByProduct[p.id];
    }

    for (const Json& row :
         db.select("SELECT id, product_id, label, unit_amount, sort_order"
                   " FROM product_cost_items ORDER BY product_id, sort_order, id")) {
        ProductCostItem item = costItemFromRow(row);
        if (auto it = bundle.costItemsByProduct.find(item.productId);
            it != bundle.costItemsByProduct.end())
            it->second.push_back(std::move(item));
    }

    std::vector<ProductionBatch> batches;
    for (const Json& row :
         db.select(std::string("SELECT ") + BATCH_COLUMNS + " FROM production_batches ORDER BY id"))
        batches.push_back(batchFromRow(row));
    attachBatchItems(batches,
                     db.select(std::string("SELECT ") + BATCH_ITEM_COLUMNS +
                               " FROM batch_cost_items bci ORDER BY bci.sort_order, bci.id"));
    for (ProductionBatch& batch : batches) {
        if (auto it = bundle.batchesByProduct.find(batch.productId);
            it != bundle.batchesByProduct.end())
            it->second.push_back(std::move(batch));
    }
    return bundle;
}

}  // namespace korvela::db
