/*
 * Stores and reads products, their per-unit cost items, and production lots with the cost items of
 * each lot. Readers run a SELECT and turn each row into a struct through a column lookup. Creates
 * and updates first put their values through the record gate, then build statements stamped with
 * one time and run them. Writes to lots also ask requireOpen about the days they touch, inside the
 * same write transaction and before changing anything. The bundle loader reads the same tables
 * whole and sorts the rows under the products it lists.
 */
#include <unordered_map>

#include "ClosedBooks.h"
#include "Coerce.h"
#include "Database.h"
#include "Dates.h"
#include "RecordGate.h"
#include "Repositories.h"
#include "RowMapping.h"
#include "StoredText.h"

namespace korvela::db {

namespace {

// Keeps an absent date as JSON null instead of an empty string, so the gate and the INSERT in
// createProduct are handed the same value.
Json textOrNull(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// `f` looks up one column of the current row by name. The calls follow the column order of the
// SELECT in listProducts; keep the two in step when a column is added.
template <typename Fields>
Product productFrom(Fields f) {
    Product p;
    p.id = toInteger(f("id"));
    p.productId = toText(f("product_id"));
    p.sku = toText(f("sku"));
    p.name = toText(f("name"));
    p.category = toText(f("category"));
    p.variation = toText(f("variation"));
    p.size = toText(f("size"));
    p.color = toText(f("color"));
    p.price = toInteger(f("price"));
    p.imagePath = toText(f("image_path"));
    p.memo = toText(f("memo"));
    p.saleStartDate = toTextOrNull(f("sale_start_date"));
    p.saleEndDate = toTextOrNull(f("sale_end_date"));
    p.isActive = toFlag(f("is_active"));
    p.archivedAt = toTextOrNull(f("archived_at"));
    // Text that names no known cost method reads as PerUnit, so one odd row does not stop the
    // whole list from loading.
    p.costMethod = costMethodFromText(toText(f("cost_method"))).value_or(CostMethod::PerUnit);
    p.breakEvenInitialCost = toInteger(f("break_even_initial_cost"));
    p.createdAt = toText(f("created_at"));
    p.updatedAt = toText(f("updated_at"));
    return p;
}

// The struct is filled by position, so the order here must match its members. Elements of a braced
// list are evaluated left to right, which also keeps the reads in the order the columns are
// selected.
template <typename Fields>
ProductCostItem costItemFrom(Fields f) {
    return {toInteger(f("id")), toInteger(f("product_id")), toText(f("label")),
            toInteger(f("unit_amount")), toInteger(f("sort_order"))};
}

template <typename Fields>
ProductionBatch batchFrom(Fields f) {
    // costItems stays empty here, because the row holds only the lot itself; attachBatchItems
    // fills it in afterwards.
    ProductionBatch b;
    b.id = toInteger(f("id"));
    b.productId = toInteger(f("product_id"));
    b.batchName = toText(f("batch_name"));
    b.quantity = toInteger(f("quantity"));
    b.note = toText(f("note"));
    b.producedOn = toText(f("produced_on"));
    b.createdAt = toText(f("created_at"));
    b.updatedAt = toText(f("updated_at"));
    return b;
}

template <typename Fields>
BatchCostItem batchCostItemFrom(Fields f) {
    return {toInteger(f("id")), toInteger(f("batch_id")), toText(f("label")),
            toInteger(f("amount")), toInteger(f("sort_order"))};
}

// Serves the SELECTs and also the INSERT in createBatch, where the eight placeholders and their
// values follow this order. A column added or moved here needs the same change in createBatch and
// batchFrom.
constexpr char BATCH_COLUMNS[] =
    "id, product_id, batch_name, quantity, note, produced_on, created_at, updated_at";
// Qualified because listBatches joins production_batches, which has an id column too, and a bare
// id would be ambiguous there. Each query using this list must therefore name batch_cost_items
// `bci`.
constexpr char BATCH_ITEM_COLUMNS[] = "bci.id, bci.batch_id, bci.label, bci.amount, bci.sort_order";

// The lot and its cost items as the record gate judges them, before anything is written.
void requireSoundBatch(const BatchInput& in) {
    const std::string where = recordTableLabel("production_batches") + " " + in.batchName;
    requireSoundRecord("production_batches",
                       {{"product_id", in.productId},
                        {"batch_name", in.batchName},
                        {"quantity", in.quantity},
                        {"note", in.note},
                        {"produced_on", in.producedOn}},
                       where);
    // Items are counted from 1 in the label, so a refusal of costItems[0] points to the lot's name
    // followed by のコスト1.
    for (std::size_t i = 0; i < in.costItems.size(); ++i)
        requireSoundRecord("batch_cost_items",
                           {{"label", in.costItems[i].label}, {"amount", in.costItems[i].amount}},
                           where + " のコスト" + std::to_string(i + 1));
}

// Only queues the INSERTs; nothing reaches the database until the caller runs the list. Callers
// put the lot's INSERT, or the DELETE of its old items, in the list first. The index becomes
// sort_order, so three items get 0, 1 and 2, and reading by sort_order gives back the order of the
// input.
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

// Attaches the cost items `sql` reads (ordered by sort_order, id) to their lots, keeping
// that order.
void attachBatchItems(Db& db, std::vector<ProductionBatch>& batches, const std::string& sql,
                      const Json& params = Json::array()) {
    // One query serves all the lots, and the map sorts its rows by lot. A lot without rows keeps
    // its empty list, and rows of a lot that is not in `batches` are dropped.
    std::unordered_map<RecordId, std::vector<BatchCostItem>> byBatch;
    forEachRow(db, sql, params, [&](auto f) {
        BatchCostItem item = batchCostItemFrom(f);
        // The key is read before push_back moves the item, since std::move by itself is only a
        // cast.
        byBatch[item.batchId].push_back(std::move(item));
    });
    for (ProductionBatch& batch : batches) {
        // The list is moved out of the map, so each lot id may occur only once in `batches`; a
        // second lot with the same id would find its items already taken.
        if (auto it = byBatch.find(batch.id); it != byBatch.end())
            batch.costItems = std::move(it->second);
    }
}

}  // namespace

// Archived products are left out, and so loadProductBundle, which starts from this list, leaves
// them out too.
std::vector<Product> listProducts(Db& db) {
    std::vector<Product> products;
    forEachRow(db,
               "SELECT id, product_id, sku, name, category, variation, size, color, price,"
               " image_path, memo, sale_start_date, sale_end_date, is_active, archived_at,"
               " cost_method, break_even_initial_cost, created_at, updated_at"
               " FROM products WHERE archived_at IS NULL ORDER BY name",
               [&](auto f) { products.push_back(productFrom(f)); });
    return products;
}

// The gate runs before an id is drawn or anything is written. The cost method and the active flag
// are not passed to it; they are typed values, turned into their stored form in the INSERT.
RecordId createProduct(Db& db, const ProductInput& in) {
    requireSoundRecord("products",
                       {{"product_id", in.productId},
                        {"sku", in.sku},
                        {"name", in.name},
                        {"category", in.category},
                        {"variation", in.variation},
                        {"size", in.size},
                        {"color", in.color},
                        {"price", in.price},
                        {"image_path", in.imagePath},
                        {"memo", in.memo},
                        {"sale_start_date", textOrNull(in.saleStartDate)},
                        {"sale_end_date", textOrNull(in.saleEndDate)},
                        {"break_even_initial_cost", in.breakEvenInitialCost}},
                       recordTableLabel("products") + " " + in.name);
    const RecordId id = db.newRecordId();
    // Taken once, so created_at and updated_at of a new product are equal. A product whose input
    // says nothing about isActive starts as active.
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

// The patch is gathered once under column names, and the same collection goes to the gate and then
// to the table, so what is judged is what is written.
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
    // The flag and the cost method need converters to reach the form createProduct stores: 1 or 0
    // for the flag, storedText for the method. productFrom reads both forms back.
    update.add("is_active", p.isActive, [](bool active) { return Json(active ? 1 : 0); });
    update.add("cost_method", p.costMethod,
               [](CostMethod m) { return Json(std::string(storedText(m))); });
    update.add("break_even_initial_cost", p.breakEvenInitialCost);
    requireSoundRecord("products", update.fields(), recordTableLabel("products"));
    update.run(db, "products", id);
}

std::vector<ProductCostItem> listCostItems(Db& db, RecordId productId) {
    std::vector<ProductCostItem> items;
    forEachRow(db,
               "SELECT id, product_id, label, unit_amount, sort_order FROM product_cost_items"
               " WHERE product_id = ? ORDER BY sort_order, id",
               Json::array({productId}), [&](auto f) { items.push_back(costItemFrom(f)); });
    return items;
}

// Swaps the whole list, it does not merge: items missing from `items` are gone afterwards, and an
// empty list clears them all. Rows that stay the same still get new ids, so ids from an earlier
// listCostItems no longer match.
void replaceCostItems(Db& db, RecordId productId, const std::vector<CostItemInput>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        requireSoundRecord(
            "product_cost_items", {{"label", items[i].label}, {"unit_amount", items[i].unitAmount}},
            recordTableLabel("product_cost_items") + " " + std::to_string(i + 1) + "行目");
    const std::string now = db.nowIso();
    // The DELETE has to come first in the list, as it goes by product_id and would otherwise take
    // the new rows as well.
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
    // New cost items are a new version of the product: between two devices the later
    // version wins with its items.
    statements.push_back(
        {"UPDATE products SET updated_at = ? WHERE id = ?", Json::array({now, productId})});
    // Delete, inserts and the product's new updated_at go in one transaction, so a failing insert
    // does not leave the product without its old items.
    db.execInTransaction(statements);
}

std::vector<ProductionBatch> listBatches(Db& db, RecordId productId) {
    std::vector<ProductionBatch> batches;
    forEachRow(db,
               std::string("SELECT ") + BATCH_COLUMNS +
                   " FROM production_batches WHERE product_id = ? ORDER BY id",
               Json::array({productId}), [&](auto f) { batches.push_back(batchFrom(f)); });
    // Item rows carry batch_id, so the join to production_batches is what limits them to this
    // product's lots.
    attachBatchItems(db, batches,
                     std::string("SELECT ") + BATCH_ITEM_COLUMNS +
                         " FROM batch_cost_items bci"
                         " JOIN production_batches pb ON pb.id = bci.batch_id"
                         " WHERE pb.product_id = ? ORDER BY bci.sort_order, bci.id",
                     Json::array({productId}));
    return batches;
}

RecordId createBatch(Db& db, const BatchInput& input) {
    // A copy, so that the day can be filled in without touching the caller's input. That happens
    // before the gate and requireOpen, so both judge the day that is really stored.
    BatchInput in = input;
    if (in.producedOn.empty()) in.producedOn = domain::isoDate(domain::localToday(db.clock()));
    requireSoundBatch(in);
    const RecordId id = db.newRecordId();
    const std::string now = db.nowIso();
    // The lot and its cost items together, so a failing item leaves no lot behind.
    std::vector<SqlStatement> statements{{std::string("INSERT INTO production_batches (") +
                                              BATCH_COLUMNS + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                                          Json::array({id, in.productId, in.batchName, in.quantity,
                                                       in.note, in.producedOn, now, now})}};
    appendBatchItems(statements, db, id, in.costItems, now);
    db.writeTransaction([&] {
        requireOpen(db, {in.producedOn});
        db.execInTransaction(statements);
    });
    return id;
}

// Rewrites the lot and replaces its items with new rows under new ids. productId goes through the
// gate but is not written, so the lot stays with its product. For the day, NULLIF turns '' into
// NULL and COALESCE then falls back to the stored produced_on, while a day that is given replaces
// it.
void updateBatch(Db& db, RecordId id, const BatchInput& in) {
    requireSoundBatch(in);
    const std::string now = db.nowIso();
    // An empty day keeps the stored one (and a lot from before lots had days stays on the day
    // it was recorded).
    std::vector<SqlStatement> statements{
        {"UPDATE production_batches SET batch_name = ?, quantity = ?, note = ?,"
         " produced_on = COALESCE(NULLIF(?, ''), produced_on), updated_at = ? WHERE id = ?",
         Json::array({in.batchName, in.quantity, in.note, in.producedOn, now, id})},
        {"DELETE FROM batch_cost_items WHERE batch_id = ?", Json::array({id})}};
    appendBatchItems(statements, db, id, in.costItems, now);
    db.writeTransaction([&] {
        // Both days count: moving a lot from 31 March to 1 April changes the figures of both, so
        // the day it leaves is asked about as well as the day it goes to. The stored day must be
        // read before the UPDATE overwrites it.
        requireOpen(db, {storedDay(db, "production_batches", id), in.producedOn});
        db.execInTransaction(statements);
    });
}

void deleteBatch(Db& db, RecordId id) {
    db.writeTransaction([&] {
        // The caller gives only an id, so the day comes from the row itself and has to be read
        // while the row still exists.
        requireOpen(db, {storedDay(db, "production_batches", id)});
        db.exec("DELETE FROM production_batches WHERE id = ?", Json::array({id}));
    });
}

ProductBundle loadProductBundle(Db& db) {
    ProductBundle bundle;
    bundle.products = listProducts(db);
    for (const Product& p : bundle.products) {
        // operator[] makes an empty list for each listed product, so one without items or lots
        // still has its key. These keys then act as the filter for the rows read below.
        bundle.costItemsByProduct[p.id];
        bundle.batchesByProduct[p.id];
    }

    forEachRow(db,
               "SELECT id, product_id, label, unit_amount, sort_order"
               " FROM product_cost_items ORDER BY product_id, sort_order, id",
               [&](auto f) {
                   ProductCostItem item = costItemFrom(f);
                   // find rather than operator[], which would add a key for a product that is not
                   // in bundle.products, such as an archived one. Rows of such products are
                   // skipped.
                   if (auto it = bundle.costItemsByProduct.find(item.productId);
                       it != bundle.costItemsByProduct.end())
                       it->second.push_back(std::move(item));
               });

    std::vector<ProductionBatch> batches;
    forEachRow(db, std::string("SELECT ") + BATCH_COLUMNS + " FROM production_batches ORDER BY id",
               [&](auto f) { batches.push_back(batchFrom(f)); });
    // Must run before the lots are moved into the bundle below, because it fills the items into
    // `batches`.
    attachBatchItems(db, batches,
                     std::string("SELECT ") + BATCH_ITEM_COLUMNS +
                         " FROM batch_cost_items bci ORDER BY bci.sort_order, bci.id");
    // Lots come in id order, so each product's list has the same order as listBatches gives.
    for (ProductionBatch& batch : batches) {
        if (auto it = bundle.batchesByProduct.find(batch.productId);
            it != bundle.batchesByProduct.end())
            it->second.push_back(std::move(batch));
    }
    return bundle;
}

}  // namespace korvela::db
