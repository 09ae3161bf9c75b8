#include "DataStore.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <variant>

#include "CostModel.h"
#include "Database.h"
#include "Repositories.h"
#include "Stock.h"

namespace korvela::shell {

namespace {

// A load's result, or the text of its failure (empty when the failure had none).
template <typename T>
using Outcome = std::variant<T, QString>;

template <typename F>
auto load(F&& f) -> QFuture<Outcome<decltype(f())>> {
    return QtConcurrent::run([f = std::forward<F>(f)]() -> Outcome<decltype(f())> {
        try {
            return f();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QString();
        }
    });
}

struct Products {
    db::ProductBundle bundle;
    std::unordered_map<RecordId, Yen> unitCosts;
};

Products loadProducts(db::Db& db) {
    Products p{db::loadProductBundle(db), {}};
    for (const Product& product : p.bundle.products) {
        p.unitCosts[product.id] =
            domain::productUnitCost(product.costMethod, p.bundle.costItemsByProduct[product.id],
                                    p.bundle.batchesByProduct[product.id]);
    }
    return p;
}

template <typename T>
const QString* failure(const Outcome<T>& o) {
    return std::get_if<QString>(&o);
}

template <typename... Ts>
std::optional<QString> firstFailure(const Outcome<Ts>&... outcomes) {
    std::optional<QString> found;
    ((found =
          found ? found
                : (failure(outcomes) ? std::optional<QString>(*failure(outcomes)) : std::nullopt)),
     ...);
    return found;
}

template <typename T>
T take(Outcome<T>& o) {
    return std::move(std::get<T>(o));
}

QString messageOr(const QString& message, const char* fallback) {
    return message.isEmpty() ? QString::fromUtf8(fallback) : message;
}

void applyProducts(domain::DataSnapshot& data, Products products) {
    data.products = std::move(products.bundle.products);
    data.costItemsByProduct = std::move(products.bundle.costItemsByProduct);
    data.batchesByProduct = std::move(products.bundle.batchesByProduct);
    data.unitCosts = std::move(products.unitCosts);
}

}  // namespace

DataStore::DataStore(db::Db& db, QObject* parent) : QObject(parent), m_db(db) {}

void DataStore::fail(const QString& message) {
    m_error = message;
    Q_EMIT changed();
}

void DataStore::clearError() {
    m_error.reset();
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refresh() {
    if (m_loading) co_return;
    const std::weak_ptr<int> life = m_life;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();

    db::Db& d = m_db;
    auto products = load([&d] { return loadProducts(d); });
    auto orders = load([&d] { return db::listOrders(d); });
    auto saleLines = load([&d] { return db::listSaleLines(d); });
    auto expenses = load([&d] { return db::listExpenses(d); });
    auto categories = load([&d] { return db::listExpenseCategories(d); });
    auto inventory = load([&d] { return db::listInventoryEntries(d); });
    auto draws = load([&d] { return db::listDraws(d); });
    auto shared = load([&d] { return db::listSharedSettings(d); });
    auto backups = load([&d] { return db::listBackups(d); });

    auto p = co_await products;
    auto o = co_await orders;
    auto s = co_await saleLines;
    auto e = co_await expenses;
    auto c = co_await categories;
    auto i = co_await inventory;
    auto w = co_await draws;
    auto h = co_await shared;
    auto b = co_await backups;
    if (life.expired()) co_return;

    m_loading = false;
    if (auto message = firstFailure(p, o, s, e, c, i, w, h, b)) {
        fail(messageOr(*message, "データの読み込みに失敗しました"));
        co_return;
    }
    applyProducts(m_data, take(p));
    m_data.orders = take(o);
    m_data.soldByProduct = domain::soldQuantities(m_data.orders);
    m_data.saleLines = take(s);
    m_data.expenses = take(e);
    m_data.categories = take(c);
    m_data.inventoryEntries = take(i);
    m_data.draws = take(w);
    m_data.sharedSettings = take(h);
    m_data.backups = take(b);
    ++m_version;
    m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshProducts() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto p = co_await load([&d] { return loadProducts(d); });
    if (life.expired()) co_return;
    if (auto* message = failure(p))
        co_return fail(messageOr(*message, "商品データの読み込みに失敗しました"));
    applyProducts(m_data, take(p));
    m_data.soldByProduct = domain::soldQuantities(m_data.orders);
    ++m_version;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshSales() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto orders = load([&d] { return db::listOrders(d); });
    auto saleLines = load([&d] { return db::listSaleLines(d); });
    auto o = co_await orders;
    auto s = co_await saleLines;
    if (life.expired()) co_return;
    if (auto message = firstFailure(o, s))
        co_return fail(messageOr(*message, "売上データの読み込みに失敗しました"));
    m_data.orders = take(o);
    m_data.saleLines = take(s);
    m_data.soldByProduct = domain::soldQuantities(m_data.orders);
    ++m_version;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshExpenses() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto expenses = load([&d] { return db::listExpenses(d); });
    auto categories = load([&d] { return db::listExpenseCategories(d); });
    auto e = co_await expenses;
    auto c = co_await categories;
    if (life.expired()) co_return;
    if (auto message = firstFailure(e, c))
        co_return fail(messageOr(*message, "経費データの読み込みに失敗しました"));
    m_data.expenses = take(e);
    m_data.categories = take(c);
    ++m_version;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshInventory() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto i = co_await load([&d] { return db::listInventoryEntries(d); });
    if (life.expired()) co_return;
    if (auto* message = failure(i))
        co_return fail(messageOr(*message, "在庫データの読み込みに失敗しました"));
    m_data.inventoryEntries = take(i);
    ++m_version;
    Q_EMIT changed();
}

QCoro::Task<> DataStore::refreshBackups() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto b = co_await load([&d] { return db::listBackups(d); });
    if (life.expired()) co_return;
    if (auto* message = failure(b))
        co_return fail(messageOr(*message, "バックアップ情報の読み込みに失敗しました"));
    m_data.backups = take(b);
    Q_EMIT changed();  // the register is not record data: version stays
}

QCoro::Task<> DataStore::refreshDraws() {
    const std::weak_ptr<int> life = m_life;
    db::Db& d = m_db;
    auto w = co_await load([&d] { return db::listDraws(d); });
    if (life.expired()) co_return;
    if (auto* message = failure(w))
        co_return fail(messageOr(*message, "ねん出データの読み込みに失敗しました"));
    m_data.draws = take(w);
    ++m_version;
    Q_EMIT changed();
}

}  // namespace korvela::shell
