/*
 * Reads the record lists on the read queue and moves the results into one in-memory snapshot on
 * the UI thread. A load numbers its lists when it starts and, once back, applies only those for
 * which no later load has begun, so results may arrive in any order. refresh() reads everything in
 * one transaction, the single-list loads share reload(), and refreshOrders() patches a few orders
 * into the sorted list. After each await the code checks that the store still exists before it
 * touches a member.
 */
#include "DataStore.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <qcoro/qcorosignal.h>

#include "CostModel.h"
#include "Database.h"
#include "Repositories.h"
#include "Stock.h"
#include "SyncApply.h"
#include "WorkQueue.h"

namespace korvela::shell {

namespace {

// A full load frees what reading needed (the database's sort space, staging lists) while the
// records stay; glibc keeps such memory unless asked to hand it back.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Indexed by DataStore::List, so the order here must match that enum.
constexpr std::array<std::string_view, 7> LIST_NAMES = {
    "products", "sales", "expenses", "inventory", "backups", "draws", "shared"};

struct Products {
    db::ProductBundle bundle;
    std::unordered_map<RecordId, Yen> unitCosts;
};

// Unit costs are worked out here, on the reading thread, from the same bundle as the products, so
// costs and products cannot come from different states of the books.
Products loadProducts(db::Db& db) {
    Products p{db::loadProductBundle(db), {}};
    for (const Product& product : p.bundle.products) {
        p.unitCosts[product.id] =
            domain::productUnitCost(product.costMethod, p.bundle.costItemsByProduct[product.id],
                                    p.bundle.batchesByProduct[product.id]);
    }
    return p;
}

struct Sales {
    std::vector<Order> orders;
    std::unordered_map<RecordId, std::int64_t> sold;  // counted off the UI thread too
};

Sales loadSales(db::Db& db) {
    Sales sales{db::listOrders(db), {}};
    // Counted from the very orders just read; applySales() then replaces both together.
    sales.sold = domain::soldQuantities(sales.orders);
    return sales;
}

struct Expenses {
    std::vector<Expense> expenses;
    std::vector<ExpenseCategory> categories;
};

Expenses loadExpenses(db::Db& db) {
    return {db::listExpenses(db), db::listExpenseCategories(db)};
}

struct Everything {
    Products products;
    Sales sales;
    Expenses expenses;
    std::vector<InventoryEntry> inventory;
    std::vector<Draw> draws;
    SharedSettings shared;
    std::vector<BackupRecord> backups;
};

void applyProducts(domain::DataSnapshot& data, Products products) {
    data.products = std::move(products.bundle.products);
    data.costItemsByProduct = std::move(products.bundle.costItemsByProduct);
    data.batchesByProduct = std::move(products.bundle.batchesByProduct);
    data.unitCosts = std::move(products.unitCosts);
}

void applySales(domain::DataSnapshot& data, Sales sales) {
    data.orders = std::move(sales.orders);
    data.soldByProduct = std::move(sales.sold);
}

void applyExpenses(domain::DataSnapshot& data, Expenses expenses) {
    data.expenses = std::move(expenses.expenses);
    data.categories = std::move(expenses.categories);
}

// These orders as read now (absent ones were deleted) in place of the copies held, where a
// full load lists them: date descending (byte order), then id descending.
void applyOrders(domain::DataSnapshot& data, const std::vector<RecordId>& ids,
                 std::vector<Order> fresh) {
    // A save names one order or a few: compared directly, not hashed, at every order.
    constexpr std::size_t FEW = 8;
    // Filled only for more than eight ids; below that isChanged() searches the short vector and
    // the set stays empty.
    std::unordered_set<RecordId> many;
    if (ids.size() > FEW) many.insert(ids.begin(), ids.end());
    const auto isChanged = [&](RecordId id) {
        return ids.size() <= FEW ? std::find(ids.begin(), ids.end(), id) != ids.end()
                                 : many.contains(id);
    };
    // The sold pieces follow the orders that leave and arrive; a count over every order
    // grew with the books at each save.
    std::erase_if(data.orders, [&](const Order& o) {
        // The predicate also does bookkeeping: an order's pieces are subtracted just before it is
        // removed. For an order edited from 3 counted pieces to 5, 3 leave here and 5 are added
        // below, a net change of 2. A deleted order has no fresh copy, so its pieces simply go.
        if (!isChanged(o.id)) return false;
        domain::countSold(data.soldByProduct, o, -1);
        return true;
    });
    // Counted before the insert loop, which moves the orders out of `fresh`.
    for (const Order& order : fresh) domain::countSold(data.soldByProduct, order, 1);
    // Grows at most once, ahead of the inserts, and with spare room so that the next few saves
    // need not move the whole list again.
    if (data.orders.size() + fresh.size() > data.orders.capacity())
        data.orders.reserve(data.orders.size() + fresh.size() + db::ORDERS_HEADROOM);
    for (Order& order : fresh) {
        // The binary search relies on the held list being in this same order. With 2024-05-02 #7
        // and 2024-05-01 #9 held, a fresh 2024-05-01 #12 lands between them: its date is older
        // than the first, and its id is higher than the second.
        const auto at = std::lower_bound(
            data.orders.begin(), data.orders.end(), order, [](const Order& a, const Order& b) {
                if (const int c = a.orderDate.compare(b.orderDate); c != 0) return c > 0;
                return a.id > b.id;
            });
        data.orders.insert(at, std::move(order));
    }
}

}  // namespace

DataStore::DataStore(db::Db& db, db::WorkQueue& reads, QObject* parent)
    : QObject(parent), m_db(db), m_reads(reads) {}

// Raises the number of each named list and returns a copy of all numbers for newest() to compare
// later. If a full load starts sales as 5 and a sales load then makes it 6, the full load finds 5
// against 6 and leaves the sales alone.
DataStore::Generations DataStore::start(std::initializer_list<List> lists) {
    for (List list : lists) ++m_generation[list];
    return m_generation;
}

void DataStore::fail(const char* title, const QString& message, bool notify) {
    // An error without a message of its own is stored under the title, so error() is not left
    // blank.
    m_error = message.isEmpty() ? QString::fromUtf8(title) : message;
    if (notify) Q_EMIT loadFailed(QString::fromUtf8(title), message);
    Q_EMIT changed();
}

void DataStore::clearError() {
    m_error.reset();
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refresh() {
    if (m_loading) co_return;
    // Held in the coroutine's own frame, so it can still be checked after the await when the store
    // itself is gone.
    const std::weak_ptr<int> life = m_life;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    const Generations started = start(
        {ProductList, SaleList, ExpenseList, InventoryList, BackupList, DrawList, SharedList});
    // A full load counts as a running load of every list, which makes refreshOrders() fall back to
    // a whole read meanwhile.
    for (int& running : m_running) ++running;

    db::Db& d = m_db;
    std::optional<Everything> all;
    QString failure;
    // Started before the await: GCC 12 mishandles captured copies inside co_await.
    auto reading = m_reads.run([&d, hook = m_afterRead] {
        Everything e = d.readTransaction([&d] {
            return Everything{loadProducts(d),   loadSales(d),
                              loadExpenses(d),   db::listInventoryEntries(d),
                              db::listDraws(d),  db::listSharedSettings(d),
                              db::listBackups(d)};
        });
        // Runs after the transaction has ended, still on the reading thread, so the UI does not
        // wait for it.
        releaseFreedMemory();
        if (hook) hook("all");
        return e;
    });
    try {
        // Rethrows what the read threw. An exception of unknown type leaves `failure` empty, and
        // the missing result alone marks the load as failed.
        all = co_await reading;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Must come before any member is used: the store may have been destroyed during the await.
    if (life.expired()) co_return;
    for (int& running : m_running) --running;

    m_loading = false;
    if (!all) {
        // Before the first successful load the failure is only kept in error(); the notice is
        // raised once books are already loaded.
        fail("データの読み込みに失敗しました", failure, m_loaded);
        // Emitted on failure as well, otherwise a caller waiting in fullLoad() would never resume.
        Q_EMIT fullLoadEnded();
        co_return;
    }
    // A partial load started after this one has newer data of its list: keep that.
    if (newest(started, ProductList)) applyProducts(m_data, std::move(all->products));
    const bool sales = newest(started, SaleList);
    if (sales) applySales(m_data, std::move(all->sales));
    if (newest(started, ExpenseList)) applyExpenses(m_data, std::move(all->expenses));
    if (newest(started, InventoryList)) m_data.inventoryEntries = std::move(all->inventory);
    if (newest(started, DrawList)) m_data.draws = std::move(all->draws);
    if (newest(started, BackupList)) m_data.backups = std::move(all->backups);
    if (newest(started, SharedList)) {
        m_data.sharedSettings = std::move(all->shared);
        // Derived from the shared settings, so it is renewed wherever they are replaced.
        m_data.filed = db::filedBooks(m_data.sharedSettings);
    }
    // This load's counts belong to orders that were not applied, so the counts are taken from the
    // orders held instead.
    if (!sales) m_data.soldByProduct = domain::soldQuantities(m_data.orders);
    ++m_version;
    m_loaded = true;
    Q_EMIT changed();
    Q_EMIT fullLoadEnded();
}

QCoro::Task<> DataStore::fullLoad() {
    if (!m_loading) {
        auto loading = refresh();
        co_await loading;
        co_return;
    }
    // Resumes after success and failure alike; the caller tells them apart through loaded() and
    // error().
    co_await qCoro(this, &DataStore::fullLoadEnded);
}

// The common path of the single-list loads: `read` runs in a transaction on the read queue, and
// `apply` receives its result on the UI thread, only if this is still the newest load of `list`.
// `raisesVersion` is false for data whose change should not count as a change of the records.
template <typename Read, typename Apply>
QCoro::Task<> DataStore::reload(List list, const char* failText, bool raisesVersion, Read read,
                                Apply apply, std::string_view readName) {
    const std::weak_ptr<int> life = m_life;
    const Generations started = start({list});
    // Paired with the decrement after the await, which comes before the early exits so that
    // superseded and failed loads are counted down too.
    ++m_running[list];
    db::Db& d = m_db;
    using Result = std::invoke_result_t<Read&, db::Db&>;
    std::optional<Result> result;
    QString failure;
    auto reading = m_reads.run(
        [&d, read, hook = m_afterRead, name = readName.empty() ? LIST_NAMES[list] : readName] {
            Result r = d.readTransaction([&] { return read(d); });
            if (hook) hook(name);
            return r;
        });
    try {
        result = co_await reading;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (life.expired()) co_return;
    --m_running[list];
    // This also silences the failure of a superseded load.
    if (!newest(started, list)) co_return;  // a newer load of this list decides
    if (!result) co_return fail(failText, failure, true);
    apply(std::move(*result));
    if (raisesVersion) ++m_version;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshProducts() {
    return reload(ProductList, "商品データの読み込みに失敗しました", true, loadProducts,
                  [this](Products p) {
                      applyProducts(m_data, std::move(p));
                      m_data.soldByProduct = domain::soldQuantities(m_data.orders);
                  });
}

QCoro::Task<> DataStore::refreshSales() {
    return reload(SaleList, "売上データの読み込みに失敗しました", true, loadSales,
                  [this](Sales s) { applySales(m_data, std::move(s)); });
}

QCoro::Task<> DataStore::refreshOrders(std::vector<RecordId> ids) {
    // Starting a load makes older ones of the same list void. A read by id begun beside a whole
    // read would therefore discard that result along with its changes to other orders, so the
    // sales are read whole. Before the first full load there is no list to patch either.
    if (m_running[SaleList] > 0 || !m_loaded) {
        auto reloading = refreshSales();
        co_await reloading;
        co_return;
    }
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto reading = reload(
        SaleList, "売上データの読み込みに失敗しました", true,
        [ids](db::Db& d) { return db::ordersWithIds(d, ids); },
        [this, ids](std::vector<Order> fresh) { applyOrders(m_data, ids, std::move(fresh)); },
        "orders");
    co_await reading;
}

QCoro::Task<> DataStore::refreshExpenses() {
    return reload(ExpenseList, "経費データの読み込みに失敗しました", true, loadExpenses,
                  [this](Expenses e) { applyExpenses(m_data, std::move(e)); });
}

QCoro::Task<> DataStore::refreshInventory() {
    return reload(
        InventoryList, "在庫データの読み込みに失敗しました", true,
        [](db::Db& d) { return db::listInventoryEntries(d); },
        [this](std::vector<InventoryEntry> i) { m_data.inventoryEntries = std::move(i); });
}

QCoro::Task<> DataStore::refreshBackups() {
    // The register is not record data: version stays.
    return reload(
        BackupList, "バックアップ情報の読み込みに失敗しました", false,
        [](db::Db& d) { return db::listBackups(d); },
        [this](std::vector<BackupRecord> b) { m_data.backups = std::move(b); });
}

QCoro::Task<> DataStore::refreshSharedSettings() {
    return reload(
        SharedList, "共有設定の読み込みに失敗しました", true,
        [](db::Db& d) { return db::listSharedSettings(d); },
        [this](SharedSettings s) {
            m_data.sharedSettings = std::move(s);
            m_data.filed = db::filedBooks(m_data.sharedSettings);
        });
}

// `touched` is taken by value because the coroutine goes on using it after its first suspension,
// when the caller's object may be gone.
QCoro::Task<> DataStore::refreshAfterPull(sync::TouchedLists touched) {
    // A first catch-up brings thousands: read whole, the list is faster than its ids.
    constexpr std::size_t FEW_ORDERS = 500;
    const auto reached = [&](const char* list) { return touched.lists.contains(list); };
    if (reached("all") || !m_loaded) {
        auto loading = refresh();
        co_await loading;
        co_return;
    }
    // Exactly 500 orders are still read by id; 501 cause a whole read.
    if (reached("sales") || touched.orders.size() > FEW_ORDERS) {
        auto reading = refreshSales();
        co_await reading;
    } else if (!touched.orders.empty()) {
        auto reading =
            refreshOrders(std::vector<RecordId>(touched.orders.begin(), touched.orders.end()));
        co_await reading;
    }
    // The other lists it reached, each read whole.
    using Refresh = QCoro::Task<> (DataStore::*)();
    static constexpr std::pair<const char*, Refresh> LISTS[] = {
        {"products", &DataStore::refreshProducts},
        {"expenses", &DataStore::refreshExpenses},
        {"inventory", &DataStore::refreshInventory},
        {"draws", &DataStore::refreshDraws},
        {"shared", &DataStore::refreshSharedSettings}};
    // One list at a time, each awaited before the next begins. Backups are not in the table, so a
    // pull renews them only through the full load above.
    for (const auto& [list, refreshList] : LISTS) {
        if (!reached(list)) continue;
        auto reading = (this->*refreshList)();
        co_await reading;
    }
}

QCoro::Task<> DataStore::refreshDraws() {
    return reload(
        DrawList, "ねん出データの読み込みに失敗しました", true,
        [](db::Db& d) { return db::listDraws(d); },
        [this](std::vector<Draw> w) { m_data.draws = std::move(w); });
}

}  // namespace korvela::shell
