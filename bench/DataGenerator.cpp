/*
 * Fills a database with made-up books for the benchmarks, sized by DataSetSize and varied by a
 * seed. One random generator feeds all the values that vary by chance, while ids and timestamps
 * are fixed, so a build repeats its data set for the same seed and sizes. Rows are made parents
 * first and pass through a Writer, which runs them in large transactions. Products come first
 * because order lines, expenses and stock entries pick from their ids.
 */
#include "DataGenerator.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Database.h"

namespace korvela::bench {

namespace {

// Statements per transaction, not counting the two that flush adds around them.
constexpr std::size_t CHUNK = 5000;

// Days stop at 28 so that every month, February included, gives a valid date. The last year is
// firstYear + years - 1: 2024 and 3 give 2024 to 2026.
std::string date(std::mt19937_64& rng, int firstYear, int years) {
    std::uniform_int_distribution<int> year(firstYear, firstYear + years - 1), month(1, 12),
        day(1, 28);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year(rng), month(rng), day(rng));
    return buf;
}

// Collects statements and runs them in the order they were added, so a parent added before its
// child is also inserted first, even across two chunks. There is no flush on destruction: the user
// must call flush at the end.
class Writer {
public:
    explicit Writer(db::Db& db) : m_db(db) {}
    void add(std::string sql, Json params) {
        m_pending.push_back({std::move(sql), std::move(params)});
        if (m_pending.size() >= CHUNK) flush();
    }
    // Each chunk sets apply_gate first and removes it last, within its own transaction, so the
    // generated rows are not queued for sync and the key is not left behind between chunks. An
    // empty queue starts no transaction.
    void flush() {
        if (m_pending.empty()) return;
        m_pending.insert(
            m_pending.begin(),
            {"INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('apply_gate', '1')",
             Json::array()});
        m_pending.push_back({"DELETE FROM sync_meta WHERE key = 'apply_gate'", Json::array()});
        m_db.execInTransaction(m_pending);
        m_pending.clear();
    }

private:
    db::Db& m_db;
    std::vector<db::SqlStatement> m_pending;
};

}  // namespace

void generateDataSet(db::Db& db, const DataSetSize& size, std::uint64_t seed) {
    // The draws form one sequence, so adding or removing a draw, or changing a size, alters the
    // values that come after it.
    std::mt19937_64 rng(seed);
    std::int64_t nextId = 1000000;  // deterministic ids, in the RecordId range
    // One counter serves all tables, so no two generated rows share an id. The first is 1004096,
    // the next 1008192.
    const auto id = [&] { return nextId += 4096; };
    const std::string ts = "2026-01-01T00:00:00.000Z";
    Writer w(db);

    static const char* colors[] = {"黒", "白", "グレー", "ネイビー"};
    static const char* sizes[] = {"S", "M", "L", "XL"};
    static const char* methods[] = {"per_unit", "weighted", "both"};
    // Amounts are drawn small and multiplied where used, which keeps them round: price(rng) * 100
    // gives 1,500 to 12,000, and small(rng) * 50000 gives 50,000 to 250,000.
    std::uniform_int_distribution<int> price(15, 120), small(1, 5), lotQty(50, 400), pick(0, 3);

    std::vector<std::int64_t> products, batches;
    // A product brings ten rows: itself, three cost items, and two batches with two cost items
    // each. Category and cost method follow from p, so they alternate evenly instead of by chance.
    for (int p = 0; p < size.products; ++p) {
        const auto pid = id();
        products.push_back(pid);
        w.add(
            "INSERT INTO products (id, product_id, sku, name, category, variation, size, color, "
            "price, cost_method,"
            " break_even_initial_cost, created_at, updated_at) VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, "
            "?, ?, ?, ?)",
            Json::array({pid, "P" + std::to_string(p), "SKU-" + std::to_string(p),
                         "商品 " + std::to_string(p), p % 2 ? "Tシャツ" : "雑貨", sizes[pick(rng)],
                         colors[pick(rng)], price(rng) * 100, methods[p % 3], small(rng) * 50000,
                         ts, ts}));
        for (int c = 0; c < 3; ++c) {
            w.add(
                "INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order, "
                "created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                Json::array({id(), pid, "原価 " + std::to_string(c), small(rng) * 150, c, ts, ts}));
        }
        for (int l = 0; l < 2; ++l) {
            const auto bid = id();
            batches.push_back(bid);
            // produced_on is the date part of the shared timestamp, 2026-01-01, so ts is bound
            // three times.
            w.add(
                "INSERT INTO production_batches (id, product_id, batch_name, quantity, note, "
                "produced_on, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, '', substr(?, 1, 10), ?, ?)",
                Json::array({bid, pid, "ロット " + std::to_string(l + 1), lotQty(rng), ts, ts, ts}));
            for (int c = 0; c < 2; ++c) {
                w.add(
                    "INSERT INTO batch_cost_items (id, batch_id, label, amount, sort_order, "
                    "created_at, updated_at)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?)",
                    Json::array({id(), bid, c ? "送料" : "製造", small(rng) * 20000, c, ts, ts}));
            }
        }
    }

    // Repeated entries act as weights for an even pick from 0 to 9: seven in ten orders are paid
    // on average, and one in ten each is pending, refunded or cancelled.
    static const char* statuses[] = {"paid", "paid",    "paid",     "paid",      "paid",
                                     "paid", "pending", "refunded", "cancelled", "paid"};
    static const char* channels[] = {"Shopify", "Instagram", "イベント", "手売り"};
    // The upper bound is size.products - 1, so the set needs at least one product.
    std::uniform_int_distribution<int> status(0, 9), productPick(0, size.products - 1), qty(1, 3),
        discount(0, 4);
    const int extraLines = size.orderLines - size.orders;
    for (int o = 0; o < size.orders; ++o) {
        const auto oid = id();
        w.add(
            "INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
            "customer_name,"
            " shipping_income, discount, payment_fee, memo, created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, 'カード', ?, ?, ?, ?, '', ?, ?)",
            Json::array({oid, "#" + std::to_string(1001 + o), date(rng, 2024, 3),
                         statuses[status(rng)], channels[pick(rng)],
                         "顧客 " + std::to_string(o % 5000), pick(rng) * 300, discount(rng) * 250,
                         small(rng) * 40, ts, ts}));
        // The first extraLines orders get a second line. With 1,000 orders and 1,400 lines, 400
        // orders have two and 600 have one. The total matches orderLines only from one to two
        // lines per order on average.
        const int lines = 1 + (o < extraLines ? 1 : 0);
        for (int l = 0; l < lines; ++l) {
            w.add(
                "INSERT INTO order_items (id, order_id, product_id, variant, quantity, unit_price, "
                "created_at,"
                " updated_at) VALUES (?, ?, ?, '', ?, ?, ?, ?)",
                Json::array(
                    {id(), oid, products[productPick(rng)], qty(rng), price(rng) * 100, ts, ts}));
        }
    }

    // No categories are inserted here; the ids 1 to 19 count on those already in the database.
    std::uniform_int_distribution<int> category(1, 19), amount(5, 900), common(0, 9);
    for (int e = 0; e < size.expenses; ++e) {
        // About one expense in ten is common and has no product. The second draw is made only for
        // the others, and three in ten of those get one: roughly 27% of all expenses.
        const bool isCommon = common(rng) == 0;
        Json productId =
            (!isCommon && common(rng) < 3) ? Json(products[productPick(rng)]) : Json(nullptr);
        w.add(
            "INSERT INTO expenses (id, expense_date, amount, category_id, payee, payment_method, "
            "product_id,"
            " batch_id, is_common, allocation_method, allocation_ratios, receipt_path, memo, "
            "created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, '振込', ?, NULL, ?, ?, '{}', '', '', ?, ?)",
            Json::array({id(), date(rng, 2024, 3), amount(rng) * 100, category(rng),
                         "支払先 " + std::to_string(e % 200), productId, isCommon ? 1 : 0,
                         isCommon ? "revenue" : "none", ts, ts}));
    }

    static const char* types[] = {"in", "return", "damage", "sample", "adjustment"};
    std::uniform_int_distribution<int> type(0, 4);
    // Receipts of type "in" take a lot-sized quantity of 50 to 400, the other types 1 to 5.
    for (int i = 0; i < size.inventoryEntries; ++i) {
        const int t = type(rng);
        w.add(
            "INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity, note, "
            "created_at, updated_at)"
            " VALUES (?, ?, ?, ?, ?, '', ?, ?)",
            Json::array({id(), products[productPick(rng)], date(rng, 2024, 3), types[t],
                         t == 0 ? lotQty(rng) : small(rng), ts, ts}));
    }

    // Every seventh entry, starting with the first, is a repayment: 14 draws give 2 repayments, at
    // d = 0 and 7.
    for (int d = 0; d < size.draws; ++d) {
        w.add(
            "INSERT INTO draws (id, draw_date, kind, amount, method, note, created_at, updated_at)"
            " VALUES (?, ?, ?, ?, '振込', '', ?, ?)",
            Json::array(
                {id(), date(rng, 2024, 3), d % 7 ? "draw" : "repay", amount(rng) * 100, ts, ts}));
    }
    // Writes what is left below a full chunk. Of 12,000 statements, two chunks ran on the way and
    // the last 2,000 would be lost without this call.
    w.flush();
}

}  // namespace korvela::bench
