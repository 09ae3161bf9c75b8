/*
 * Checks the state the shell's pages share: navigation and theme, notices, the loaded data, the
 * queue its reads run on, and the row of figure tiles. The data tests write through the repository
 * functions, ask the store for a refresh and wait for the coroutine before comparing. Several
 * reads may overlap, so the version, the error and the names passed to the after-read hook show
 * which read ran and whether its result was applied.
 */
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "AppContext.h"
#include "AppStore.h"
#include "DataStore.h"
#include "Database.h"
#include "Repositories.h"
#include "SaleLines.h"
#include "ShellFixture.h"
#include "SyncApply.h"
#include "TestHost.h"
#include "Toasts.h"
#include "Widgets.h"
#include "WorkQueue.h"

using namespace korvela;
using namespace korvela::shell;
using korvela::testing::FakeAppearance;
using korvela::testing::TestHost;

TEST(AppStore, GatedPagesAskOnceAndStayOpenForTheRun) {
    FakeAppearance appearance;
    AppStore store(appearance);
    int changes = 0;
    QObject::connect(&store, &AppStore::changed, [&] { ++changes; });

    store.requestPage(QStringLiteral("orders"));
    EXPECT_EQ(store.state().page, QStringLiteral("dashboard"));
    EXPECT_EQ(store.state().pendingGatePage, QStringLiteral("orders"));
    store.requestPage(QStringLiteral("inventory"));  // ignored while one is pending
    EXPECT_EQ(store.state().pendingGatePage, QStringLiteral("orders"));
    // Confirming does three things at once: it opens the waiting page, clears the pending one and
    // unlocks it, which is why the later return from sales to orders goes straight through.
    store.confirmGateAccess();
    EXPECT_EQ(store.state().page, QStringLiteral("orders"));
    EXPECT_FALSE(store.state().pendingGatePage);
    store.requestPage(QStringLiteral("sales"));
    store.requestPage(QStringLiteral("orders"));
    EXPECT_EQ(store.state().page, QStringLiteral("orders"));

    // Denying leaves the current page alone. The unlocked set must not gain settings, or the next
    // request would open it without asking.
    store.requestPage(QStringLiteral("settings"));
    store.denyGateAccess();
    EXPECT_EQ(store.state().page, QStringLiteral("orders"));
    EXPECT_FALSE(store.state().unlockedPages.contains(QStringLiteral("settings")));
    EXPECT_GT(changes, 0);
}

TEST(AppStore, ExactlyTheFourGatedPagesAsk) {
    const QStringList gated = {QStringLiteral("inventory"), QStringLiteral("orders"),
                               QStringLiteral("data"), QStringLiteral("settings")};
    for (const QString& page :
         {QStringLiteral("dashboard"), QStringLiteral("sales"), QStringLiteral("expenses"),
          QStringLiteral("products"), QStringLiteral("inventory"), QStringLiteral("orders"),
          QStringLiteral("draws"), QStringLiteral("reports"), QStringLiteral("data"),
          QStringLiteral("settings")}) {
        SCOPED_TRACE(page.toStdString());
        // A fresh store for each page: a gate left pending by one page would make the store ignore
        // the request for the next.
        FakeAppearance appearance;
        AppStore store(appearance);
        store.requestPage(page);
        if (gated.contains(page)) {
            EXPECT_EQ(store.state().pendingGatePage, page);
            EXPECT_EQ(store.state().page, QStringLiteral("dashboard"));
        } else {
            EXPECT_FALSE(store.state().pendingGatePage);
            EXPECT_EQ(store.state().page, page);
        }
    }
}

TEST(ToastStore, TheApplicationsNoticesLiveEightSeconds) {
    TestHost t;
    AppContext context(t.host(), std::make_unique<FakeAppearance>());
    QElapsedTimer shown;
    shown.start();
    context.showToast(QStringLiteral("info"), QStringLiteral("保存しました"));
    // The wait is longer than the 10000 ms allowed below, so a notice that closes late, say after
    // 11 seconds, fails on its measured time and not on this timeout. The lower bound of 7600 is
    // 8000 less 5 %.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context.toasts.toasts().empty(); }, 12000));
    // Qt's coarse timers may fire up to 5 % early; a busy machine makes them late.
    EXPECT_GE(shown.elapsed(), 7600);
    EXPECT_LE(shown.elapsed(), 10000);
}

TEST(AppStore, ProductSelectionFollowsNavigation) {
    FakeAppearance appearance;
    AppStore store(appearance);
    store.requestPage(QStringLiteral("products"), 42);
    EXPECT_EQ(store.state().page, QStringLiteral("products"));
    EXPECT_EQ(store.state().selectedProductId, 42);
    store.navigate(QStringLiteral("sales"));
    EXPECT_EQ(store.state().selectedProductId, 42);
    // Passing through another page keeps the selection, but going to the products without an id
    // clears it, so the list opens with no product chosen. The value 42 therefore survives sales
    // and ends here.
    store.navigate(QStringLiteral("products"));
    EXPECT_EQ(store.state().selectedProductId, std::nullopt);
    store.openProduct(7);
    EXPECT_EQ(store.state().selectedProductId, 7);
}

TEST(AppStore, SystemThemeIsFollowedByExactlyOneListener) {
    FakeAppearance appearance;
    AppStore store(appearance);
    store.applyTheme(QStringLiteral("system"));
    // Applying the same theme again must not subscribe a second time. The listener count is
    // checked again after the flip, since handling a change could also add one.
    store.applyTheme(QStringLiteral("system"));
    EXPECT_EQ(appearance.listeners.size(), 1u);
    EXPECT_EQ(store.state().resolvedTheme, QStringLiteral("dark"));
    appearance.flip();
    EXPECT_EQ(store.state().resolvedTheme, QStringLiteral("light"));
    EXPECT_EQ(appearance.listeners.size(), 1u);
    store.applyTheme(QStringLiteral("dark"));
    // A fixed theme has to drop the listener; one left behind would let a later system change
    // override the choice.
    EXPECT_TRUE(appearance.listeners.empty());
    EXPECT_EQ(store.state().resolvedTheme, QStringLiteral("dark"));
}

namespace {

class DataStoreTest : public ::testing::Test {
protected:
    // The first read of the sales from now on waits, read but not applied, until
    // releaseSalesRead(): a load that is slow to finish.
    void holdFirstSalesRead() {
        m_released = m_release.get_future().share();
        // The hook runs on a worker of the queue, since the wait inside it would otherwise stop
        // the test's own event loop. That is also why the counter is atomic: the test polls it
        // from the main thread.
        store.setAfterReadHook([this](std::string_view list) {
            // The list name is tested first, so reads of other lists are neither counted nor held.
            // The first sales read takes the count from 0 to 1 and waits; the second takes it to 2
            // and passes.
            if (list == "sales" && salesReads++ == 0) m_released.wait();
        });
    }
    void releaseSalesRead() { m_release.set_value(); }

    TestHost t;
    db::Db db{t.bridge()};
    // Two, so that a newer read can finish while the held one blocks its worker. With a single
    // worker the tests that overlap loads would wait for ever.
    db::WorkQueue reads{2};
    DataStore store{db, reads};
    std::atomic<int> salesReads{0};

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released;
};

}  // namespace

TEST_F(DataStoreTest, FullLoadFillsEveryListAndCountsSoldPieces) {
    const RecordId p = db::createProduct(db, {.name = "Tシャツ", .price = 4400});
    db::replaceCostItems(db, p, {{"生地", 800}, {"プリント", 400}});
    db::createOrder(db, {.orderNumber = "#1",
                         .orderDate = "2026-12-01",
                         .status = OrderStatus::Pending,
                         .items = {{p, "", 2, 4400}}});
    db::createOrder(db, {.orderNumber = "#2",
                         .orderDate = "2026-12-02",
                         .status = OrderStatus::Cancelled,
                         .items = {{p, "", 5, 4400}}});
    db::setSharedSetting(db, "draw_plan_monthly", "300000");

    QCoro::waitFor(store.refresh());
    EXPECT_TRUE(store.loaded());
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.version(), 1);
    const auto& data = store.data();
    EXPECT_EQ(data.products.size(), 1u);
    // The unit cost is the sum of the product's cost items: 800 + 400 = 1200.
    EXPECT_EQ(data.unitCostOf(p), 1200);
    EXPECT_EQ(data.orders.size(), 2u);
    // The cancelled order still yields a sale line, so there are two, but its 5 pieces are left
    // out of the sold count, which is 2 and not 7.
    EXPECT_EQ(domain::saleLinesIn(data.orders, domain::ALL_DATES).size(), 2u);
    EXPECT_EQ(data.soldOf(p), 2);
    EXPECT_EQ(data.categories.size(), 19u);
    EXPECT_EQ(data.sharedSettings.at("draw_plan_monthly"), "300000");
}

TEST_F(DataStoreTest, SecondFullLoadWhileOneRunsReturnsAtOnce) {
    auto first = store.refresh();
    EXPECT_TRUE(store.loading());
    auto second = store.refresh();
    // The second call gives a task that is already finished and starts no read. The version of 1
    // after the first one ends confirms that a single load was applied.
    EXPECT_TRUE(second.isReady());
    QCoro::waitFor(first);
    EXPECT_EQ(store.version(), 1);
}

// The start begins the load before the window and awaits it later: joined, not run twice,
// and ended by a failure too.
TEST_F(DataStoreTest, AFullLoadJoinsTheOneThatRuns) {
    db::createProduct(db, {.name = "帽子"});
    auto early = store.refresh();
    auto joined = store.fullLoad();
    EXPECT_FALSE(joined.isReady());
    QCoro::waitFor(joined);
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(store.version(), 1);
    EXPECT_EQ(store.data().products.size(), 1u);
    QCoro::waitFor(early);

    QCoro::waitFor(store.fullLoad());  // none runs: a load of its own
    EXPECT_EQ(store.version(), 2);

    // Renaming the table makes the next read fail inside SQLite itself. The joined caller must
    // still be resumed, with the error set and loading cleared, or this wait would never end.
    db.exec("ALTER TABLE order_items RENAME TO order_items_gone");
    auto failing = store.refresh();
    auto waiting = store.fullLoad();
    QCoro::waitFor(waiting);
    EXPECT_EQ(store.error(), QStringLiteral("no such table: order_items"));
    EXPECT_FALSE(store.loading());
    QCoro::waitFor(failing);
}

TEST_F(DataStoreTest, PartialRefreshesAndFailures) {
    QCoro::waitFor(store.refresh());
    db::insertBackupRecord(db, {"a.db", "/x/a.db", "db", 1});
    QCoro::waitFor(store.refreshBackups());
    // Reading the backups fills their list without raising the version. The sales refresh below
    // raises it to 2, and the failed full load leaves it at 2 with the earlier orders still in
    // place.
    EXPECT_EQ(store.version(), 1);
    EXPECT_EQ(store.data().backups.size(), 1u);

    const RecordId p = db::createProduct(db, {.name = "帽子"});
    db::createOrder(db,
                    {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{p, "", 3, 100}}});
    QCoro::waitFor(store.refreshSales());
    EXPECT_EQ(store.version(), 2);
    EXPECT_EQ(store.data().soldOf(p), 3);

    db.exec("ALTER TABLE order_items RENAME TO order_items_gone");
    QCoro::waitFor(store.refresh());
    EXPECT_EQ(store.error(), QStringLiteral("no such table: order_items"));
    EXPECT_EQ(store.version(), 2);
    EXPECT_EQ(store.data().orders.size(), 1u);  // kept
    EXPECT_TRUE(store.loaded());
    EXPECT_FALSE(store.loading());
}

TEST_F(DataStoreTest, AnOlderLoadThatFinishesAfterANewerOneIsDropped) {
    QCoro::waitFor(store.refresh());
    holdFirstSalesRead();
    auto older = store.refreshSales();  // has read no orders, then waits
    // Waits until the older read is inside the hook. Without this the order could be written
    // before that read took place, and the older result would hold it too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesReads == 1; }, 5000));

    const RecordId p = db::createProduct(db, {.name = "帽子"});
    db::createOrder(db,
                    {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{p, "", 1, 100}}});
    QCoro::waitFor(store.refreshSales());
    ASSERT_EQ(store.data().orders.size(), 1u);
    // Taken after the newer load was applied. The dropped one must leave the version alone as well
    // as the list, as nothing changed.
    const int version = store.version();

    releaseSalesRead();
    QCoro::waitFor(older);
    EXPECT_EQ(store.data().orders.size(), 1u);
    EXPECT_EQ(store.version(), version);
}

// Orders read one by one after a save land where a full load puts them: the same orders,
// sale lines and sold pieces, in the same order; only the orders named are read.
TEST_F(DataStoreTest, SavedOrdersArePutInPlaceAsAFullLoadWouldList) {
    const RecordId p = db::createProduct(db, {.name = "帽子"});
    const RecordId q = db::createProduct(db, {.name = "靴下"});
    std::vector<RecordId> ids;
    // Spreads twelve orders over three days, four to a day, so that places within a day matter as
    // well as the order of days. Orders 4 and 7 fall on the 5th, order 2 on the 9th.
    for (int i = 0; i < 12; ++i)
        ids.push_back(
            db::createOrder(db, {.orderNumber = "#" + std::to_string(i),
                                 .orderDate = "2026-12-" + std::string(i % 3 == 0   ? "01"
                                                                       : i % 3 == 1 ? "05"
                                                                                    : "09"),
                                 .items = {{p, "", 1 + i % 2, 100}, {q, "", 2, 300}}}));
    QCoro::waitFor(store.refresh());
    // Hides the fixture's queue of the same name within this test. The hook fills it from a
    // worker, so it is looked at only once the refresh has been awaited.
    std::vector<std::string> reads;
    store.setAfterReadHook([&](std::string_view list) { reads.emplace_back(list); });

    // A new order between others of its day, one edited to another day and fewer lines,
    // one deleted.
    const RecordId added = db::createOrder(
        db, {.orderNumber = "#new", .orderDate = "2026-12-05", .items = {{q, "", 7, 300}}});
    db::updateOrder(db, ids[4],
                    {.orderNumber = "#4", .orderDate = "2026-11-30", .items = {{p, "", 5, 100}}});
    db::deleteOrder(db, ids[7]);
    // One cancelled: its pieces no longer count as sold.
    db::updateOrder(db, ids[2],
                    {.orderNumber = "#2",
                     .orderDate = "2026-12-09",
                     .status = OrderStatus::Cancelled,
                     .items = {{p, "", 1, 100}, {q, "", 2, 300}}});
    QCoro::waitFor(store.refreshOrders({added, ids[4], ids[7], ids[2]}));
    EXPECT_EQ(reads, (std::vector<std::string>{"orders"}));

    // A copy, because the full read that follows replaces what data() refers to; a reference would
    // compare the new list with itself.
    const domain::DataSnapshot inPlace = store.data();
    QCoro::waitFor(store.refreshSales());
    const domain::DataSnapshot& full = store.data();
    const auto orderKeys = [](const domain::DataSnapshot& d) {
        std::vector<std::string> keys;
        for (const Order& o : d.orders)
            keys.push_back(o.orderNumber + "@" + o.orderDate + "/" +
                           std::to_string(o.items.size()));
        return keys;
    };
    const auto lineKeys = [](const domain::DataSnapshot& d) {
        std::vector<std::pair<RecordId, std::int64_t>> keys;
        for (const SaleLine& l : domain::saleLinesIn(d.orders, domain::ALL_DATES))
            keys.emplace_back(l.id, l.quantity);
        return keys;
    };
    EXPECT_EQ(orderKeys(inPlace), orderKeys(full));
    EXPECT_EQ(lineKeys(inPlace), lineKeys(full));
    // Worked through for the first product: 18 pieces at the start, order 4 goes from 1 to 5,
    // order 7 takes away 2 and the cancelled order 1, which leaves 19. The second goes from 24 to
    // 25: three times 2 less, 7 more.
    EXPECT_EQ(inPlace.soldOf(p), full.soldOf(p));
    EXPECT_EQ(inPlace.soldOf(q), full.soldOf(q));
    EXPECT_EQ(inPlace.soldByProduct, full.soldByProduct);
    EXPECT_EQ(inPlace.orders.size(), 12u);

    // A pull names many orders at once (looked up by hash, not one by one): the same again.
    db::updateOrder(db, ids[0],
                    {.orderNumber = "#0", .orderDate = "2026-12-10", .items = {{q, "", 4, 300}}});
    db::deleteOrder(db, ids[9]);
    // Names 13 orders, two of which no longer exist: 7 was deleted earlier and 9 just now. A named
    // order that is not found must leave the list, so 11 remain.
    std::vector<RecordId> many(ids.begin(), ids.end());
    many.push_back(added);
    QCoro::waitFor(store.refreshOrders(many));
    const domain::DataSnapshot pulled = store.data();
    QCoro::waitFor(store.refreshSales());
    EXPECT_EQ(orderKeys(pulled), orderKeys(store.data()));
    EXPECT_EQ(lineKeys(pulled), lineKeys(store.data()));
    EXPECT_EQ(pulled.soldByProduct, store.data().soldByProduct);
    EXPECT_EQ(pulled.orders.size(), 11u);
}

// While a full read of the sales runs, a save reads the sales whole again, so that the
// older read cannot put back a list without it.
TEST_F(DataStoreTest, ASaveDuringALoadOfTheSalesReadsThemWhole) {
    QCoro::waitFor(store.refresh());
    holdFirstSalesRead();
    auto older = store.refreshSales();
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesReads == 1; }, 5000));
    const RecordId p = db::createProduct(db, {.name = "帽子"});
    const RecordId id = db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{p, "", 1, 100}}});
    auto saving = store.refreshOrders({id});
    // The hook counts reads of "sales" alone, so reaching 2 proves that the save chose the whole
    // list over reading its one order. The older read is still held at this point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesReads == 2; }, 5000));
    releaseSalesRead();
    QCoro::waitFor(older);
    QCoro::waitFor(saving);
    ASSERT_EQ(store.data().orders.size(), 1u);
    EXPECT_EQ(domain::saleLinesIn(store.data().orders, domain::ALL_DATES).size(), 1u);
}

TEST(AppContextTest, AFailedReloadAfterTheStartShowsAnErrorNotice) {
    TestHost t;
    AppContext context(t.host(), std::make_unique<FakeAppearance>());
    // This load has to succeed first: the failure below is then one of a reload, which is told by
    // a notice while the data already shown stays.
    QCoro::waitFor(context.data.refresh());
    context.db.exec("ALTER TABLE order_items RENAME TO order_items_gone");
    QCoro::waitFor(context.data.refreshSales());
    ASSERT_EQ(context.toasts.toasts().size(), 1u);
    const Toast& toast = context.toasts.toasts().front();
    EXPECT_EQ(toast.type, QStringLiteral("error"));
    EXPECT_EQ(toast.title, QStringLiteral("売上データの読み込みに失敗しました"));
    EXPECT_EQ(toast.description, QStringLiteral("no such table: order_items"));
}

TEST(WorkQueueTest, AResultIsMovedToTheAwaitingSideNeverCopied) {
    struct Counted {
        // Shared, so that a copy and its source add to the same count. A move hands the pointer
        // on, and the object that arrives still knows about copies made on the way.
        std::shared_ptr<int> copies = std::make_shared<int>(0);
        Counted() = default;
        Counted(const Counted& other) : copies(other.copies) { ++*copies; }
        Counted(Counted&&) noexcept = default;
        Counted& operator=(const Counted&) = delete;
        Counted& operator=(Counted&&) noexcept = default;
    };
    db::WorkQueue queue(1);
    const Counted result = QCoro::waitFor(queue.run([] { return Counted{}; }));
    EXPECT_EQ(*result.copies, 0);
}

// A pull's changes are read in place: the orders it names and the lists it reached, one
// list each; a full load only where it reached everything.
TEST_F(DataStoreTest, APullReadsOnlyWhatItReached) {
    const RecordId p = db::createProduct(db, {.name = "帽子"});
    const RecordId first = db::createOrder(
        db, {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{p, "", 1, 100}}});
    QCoro::waitFor(store.refresh());
    std::vector<std::string> reads;
    store.setAfterReadHook([&](std::string_view list) { reads.emplace_back(list); });

    // As a pull writes them: an order changed, a draw added.
    db::updateOrder(db, first,
                    {.orderNumber = "#1", .orderDate = "2026-12-02", .items = {{p, "", 3, 100}}});
    db::createDraw(db, {.drawDate = "2026-12-03", .amount = 5000});
    const RecordId entry =
        db::createInventoryEntry(db, {.productId = p, .entryDate = "2026-12-04", .quantity = 7});
    sync::TouchedLists touched;
    touched.add("orders", std::to_string(first), Json::object());
    touched.add("draws", "1", Json::object());
    touched.add("inventory_entries", std::to_string(entry), Json::object());
    QCoro::waitFor(store.refreshAfterPull(touched));
    // The draws were named before the stock entries, yet are read after them: the order of reads
    // is the store's own and does not follow the order of the add() calls.
    EXPECT_EQ(reads, (std::vector<std::string>{"orders", "inventory", "draws"}));
    EXPECT_EQ(store.data().soldOf(p), 3);
    EXPECT_EQ(store.data().draws.size(), 1u);
    ASSERT_EQ(store.data().inventoryEntries.size(), 1u);  // the stock list shows it now
    EXPECT_EQ(store.data().inventoryEntries[0].quantity, 7);

    reads.clear();
    QCoro::waitFor(store.refreshAfterPull(sync::TouchedLists::everything()));
    EXPECT_EQ(reads, (std::vector<std::string>{"all"}));
}

// Tiles stand side by side while their figures fit, else two to a row, and a longer figure
// set later moves them too: no figure is cut.
TEST(TileRow, FiguresAreNeverCutAndTheRowNeverWidensThePage) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* row = new TileRow(&page);
    std::vector<StatCard*> tiles;
    for (const char* label : {"期首商品棚卸高", "仕入金額", "期末商品棚卸高", "売上原価"}) {
        tiles.push_back(new StatCard(QString::fromUtf8(label), &page));
        tiles.back()->setValue(QStringLiteral("¥1,200"));
        row->addTile(tiles.back());
    }
    layout->addWidget(row);
    layout->addStretch(1);
    page.show();
    const auto layOut = [&](int width) {
        page.resize(width, 600);
        // Moving tiles to another row can post further layout events, so several rounds are run
        // before positions are measured.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    const auto rowsOf = [&] {
        std::set<int> tops;
        // The tiles share one parent, so tiles in the same row have the same y and the number of
        // distinct values is the number of rows.
        for (StatCard* tile : tiles) tops.insert(tile->y());
        return tops.size();
    };
    const auto noneCut = [&] {
        for (StatCard* tile : tiles) {
            const QLabel* value = tile->findChild<QLabel*>(QStringLiteral("statValue"));
            if (value->width() < value->sizeHint().width()) return false;
        }
        return true;
    };
    layOut(800);
    EXPECT_EQ(rowsOf(), 1u);
    for (StatCard* tile : tiles) tile->setValue(QStringLiteral("¥124,762,200,000,000,000"));
    // The page is already 800 wide, so this resize changes nothing and the new arrangement has to
    // come from the longer values themselves.
    layOut(800);
    EXPECT_EQ(rowsOf(), 2u);
    EXPECT_TRUE(noneCut());
    // The long figures must not become the page's minimum width, or it could not be made narrow
    // again. At 1400 the same figures fit side by side, so the row also has to go back from two
    // rows to one.
    EXPECT_LE(page.minimumSizeHint().width(), 400);
    layOut(1400);
    EXPECT_EQ(rowsOf(), 1u);
    EXPECT_TRUE(noneCut());
}
