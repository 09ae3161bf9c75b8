/*
 * Checks the sales, order, dashboard, reports, draws, year-end and journal-export code, first as
 * plain calculations on hand-built data and then by driving the application window. The plain
 * tests fill a snapshot or a vector and compare the figures with sums worked by hand. The window
 * tests share the Reporting fixture: SetUp writes two products, order() and direct database calls
 * add records, start() opens the window, and go(), click(), stat() and text() move through it and
 * read it. Records written straight to the database after start() need a data refresh before a
 * page is read. Answers and save paths are queued on the dialogs before the click that asks for
 * them. Dates are chosen around 14 December 2026, which the pages take as today.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStringDecoder>
#include <QTableView>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <gmock/gmock.h>

#include <mutex>
#include <random>

#include "Charts.h"
#include "ClosedBooks.h"
#include "DashboardFigures.h"
#include "DashboardPage.h"
#include "DateField.h"
#include "FormFields.h"
#include "Format.h"
#include "Journal.h"
#include "Modal.h"
#include "OrderCards.h"
#include "Periods.h"
#include "ReportsPage.h"
#include "Repositories.h"
#include "SalesFigures.h"
#include "ShellFixture.h"
#include "Theme.h"
#include "Widgets.h"
#include "YearEnd.h"

namespace korvela::testing {
namespace {

using ::testing::ElementsAre;

// ---- plain figures -------------------------------------------------------------------

struct LineSpec {
    // The id of the order line itself, distinct from the product's; the tests give lines ids from
    // 100 up, or from 5000 down, so that none repeats within a snapshot.
    RecordId id;
    RecordId productId;
    std::int64_t quantity;
    // The price of one piece. Subtotals are quantity times this, so {101, 2, 3, 1000} is a line of
    // ¥3,000.
    Yen unitPrice;
};

// An order and its lines, as the loaded books hold them.
void addOrder(domain::DataSnapshot& data, RecordId id, std::string number, std::string date,
              std::vector<LineSpec> lines, Yen discount = 0, Yen shipping = 0, Yen fee = 0,
              OrderStatus status = OrderStatus::Paid) {
    // Orders are appended in the order of the calls and nothing here sorts them, so the callers
    // below add the newest first themselves.
    Order o;
    o.id = id;
    o.orderNumber = number;
    o.orderDate = date;
    o.status = status;
    // Fixed for orders built here, which is why a filter on another channel can be expected to
    // find nothing.
    o.channel = "Shopify";
    o.discount = discount;
    o.shippingIncome = shipping;
    o.paymentFee = fee;
    for (const LineSpec& l : lines) {
        // The order's id is written into each line as well, so a line taken on its own still leads
        // back to its order.
        o.items.push_back({l.id, id, l.productId, "", l.quantity, l.unitPrice});
    }
    data.orders.push_back(std::move(o));
}

// Three orders cover one line, two equal lines and a refund. An order's amount is its subtotals
// less the discount plus the shipping income: 5,000 − 500 + 800 = 5,300 for #1 and 6,000 − 600 +
// 800 = 6,200 for #2.
TEST(SalesFigures, LineFiguresShareOrderAmountsAndTotalsTakeThemOncePerOrder) {
    domain::DataSnapshot data;
    // Cost of one piece by product id: 1,800 for product 1 and 1,000 for product 2. The cost
    // expectations below are these times the quantity.
    data.unitCosts = {{1, 1800}, {2, 1000}};
    addOrder(data, 10, "#1", "2026-12-10", {{100, 1, 1, 5000}}, 500, 800, 200);
    addOrder(data, 11, "#2", "2026-12-09", {{101, 2, 1, 3000}, {102, 2, 1, 3000}}, 600, 800, 100);
    // Two pieces at 5,000 with a fee of 300: were the refund counted, revenue, cost and fees would
    // all come out higher than the totals expected below.
    addOrder(data, 12, "#3", "2026-12-08", {{103, 1, 2, 5000}}, 0, 0, 300, OrderStatus::Refunded);

    const auto lines = screens::filterSaleLines(data, {});
    // One line from #1, two from #2 and one from #3: the refunded order is still listed, though
    // the totals leave it out.
    ASSERT_EQ(lines.size(), 4u);
    // The figures stand in the same order as the lines given, so figures[1] and figures[2] are the
    // two lines of #2.
    const auto figures = screens::saleLineFigures(data, lines);
    // Puts the four figures in one vector, so a failed comparison prints the whole row and not
    // just the first figure that differs.
    const auto row = [](const screens::SaleLineFigures& f) {
        return std::vector<Yen>{f.amount, f.cost, f.fee, f.profit};
    };
    // A single line carries the whole order: 5,300 − 1,800 − 200 = 3,300.
    EXPECT_EQ(row(figures[0]), (std::vector<Yen>{5300, 1800, 200, 3300}));
    // 600 off and 800 in over two equal lines; the fee of 100 as 50 each.
    EXPECT_EQ(row(figures[1]), (std::vector<Yen>{3100, 1000, 50, 2050}));
    EXPECT_EQ(row(figures[2]), (std::vector<Yen>{3100, 1000, 50, 2050}));

    const screens::SalesTotals t = screens::salesTotals(data, lines);
    EXPECT_EQ(t.revenue, 5300 + 6200);  // the refunded order counts nowhere
    // One piece of product 1 and two of product 2, from the two paid orders.
    EXPECT_EQ(t.cogs, 1800 + 2000);
    EXPECT_EQ(t.fees, 200 + 100);
    // Revenue less cost less fees, 7,400 in all. It is also the sum of the line profits, 3,300 +
    // 2,050 + 2,050.
    EXPECT_EQ(t.profit, 11500 - 3800 - 300);
    // The per-line columns add up to the totals of a counted order.
    EXPECT_EQ(figures[1].amount + figures[2].amount, 6200);
}

// Both lines come to 3,000, so the discount of 400 splits as 200 each and leaves 2,800. Shared by
// unit price it would split three to one, as 300 and 100, and give 2,700 and 2,900.
TEST(SalesFigures, OrderAmountsAreSharedByLineSubtotalsNotUnitPrices) {
    domain::DataSnapshot data;
    // Equal subtotals at different unit prices: ¥3,000 × 1 and ¥1,000 × 3.
    addOrder(data, 10, "#1", "2026-12-10", {{100, 1, 1, 3000}, {101, 2, 3, 1000}}, 400, 0, 0);
    const auto lines = screens::filterSaleLines(data, {});
    // No unit costs are loaded here: the test looks at amounts alone, so cost and profit don't
    // matter.
    const auto figures = screens::saleLineFigures(data, lines);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].amount, 2800);
    EXPECT_EQ(figures[1].amount, 2800);
}

// The three sales lie on three different days but in two calendar months, so the length of the
// series tells whether it was grouped by day or by month.
TEST(DashboardFigures, ShortRangesAreChartedByDayAndEveryFiscalMonthCounts) {
    domain::DataSnapshot data;
    addOrder(data, 12, "#3", "2026-12-10", {{102, 1, 1, 1000}});
    addOrder(data, 11, "#2", "2026-12-01", {{101, 1, 1, 1000}});
    addOrder(data, 10, "#1", "2026-11-20", {{100, 1, 1, 1000}});
    // Noon of 14 December 2026 in Tokyo.
    const domain::FixedClock clock{domain::TimePoint{std::chrono::milliseconds{1797220800000}},
                                   std::chrono::hours{9}};
    // Three sale days in two months.
    EXPECT_EQ(screens::dashboardFigures(data, "30d", 1, clock).series.size(), 3u);
    // Six months are grouped by month: the two December sales fall together and November stands
    // alone, so two points.
    EXPECT_EQ(screens::dashboardFigures(data, "6m", 1, clock).series.size(), 2u);
    // Months 1 to 12 are taken as they are. The checks on 13 and 0 show that a number outside that
    // range falls back to January.
    EXPECT_EQ(screens::fiscalStartOf(12), 12);
    EXPECT_EQ(screens::fiscalStartOf(1), 1);
    EXPECT_EQ(screens::fiscalStartOf(13), 1);
    EXPECT_EQ(screens::fiscalStartOf(0), 1);
    // With a December start the fiscal year has only just begun, so the range runs from the first
    // of this month to today. A January start would have given 2026-01-01.
    EXPECT_EQ(domain::fiscalYearToDate(12, clock), (domain::DateRange{"2026-12-01", "2026-12-14"}));
}

// Builds 600 one-line orders, more than the list keeps, with the products alternating so that each
// has 300 lines.
TEST(SalesFigures, FiltersKeepTheNewest500AndSearchNamesAndSkus) {
    domain::DataSnapshot data;
    // Product 1 is the only one with a product record. Lines of product 2 have no name or SKU to
    // match, so a search for the shirt finds half the lines.
    Product tee;
    tee.id = 1;
    tee.name = "Logo Tee";
    tee.sku = "KOR-TEE";
    data.products.push_back(tee);
    for (int i = 0; i < 600; ++i) {
        // Ten characters of YYYY-MM-DD and the terminating zero.
        char date[11];
        // Each month gets 28 days, which every month has, counting backwards. i = 0 is 12-28, i =
        // 27 is 12-01, i = 28 is 11-28, i = 335 is 01-01, and i = 336 is 12-28 again because the
        // month wraps after twelve.
        std::snprintf(date, sizeof date, "2026-%02d-%02d", 12 - i / 28 % 12, 28 - i % 28);
        // Ids and numbers fall as i grows, so the first order added is #600 and the last #1. Odd i
        // sells product 1 and even i product 2.
        addOrder(data, 1000 - i, "#" + std::to_string(600 - i), date,
                 {{5000 - i, i % 2 ? 1 : 2, 1, 100}});
    }
    auto kept = screens::filterSaleLines(data, {});
    ASSERT_EQ(kept.size(), screens::SALES_LIST_CAP);
    // The kept lines run from #600 down to #101, exactly 500 of them; the lines of #100 and below
    // fall off the end.
    EXPECT_EQ(kept.front().orderNumber, "#600");
    EXPECT_EQ(kept.back().orderNumber, "#101");
    // The spaces around the text and its case are ignored. All 300 lines come back although the
    // list is capped at 500: cutting to the newest 500 before searching would leave only 250 of
    // them.
    EXPECT_EQ(screens::filterSaleLines(data, {.search = " kor-tee "}).size(), 300u);
    EXPECT_EQ(screens::filterSaleLines(data, {.search = "LOGO"}).size(), 300u);
    EXPECT_EQ(screens::filterSaleLines(data, {.productId = 2}).size(), 300u);
    // Two runs of 28 days fall in December (the months wrap after a year).
    EXPECT_EQ(screens::filterSaleLines(data, {.range = {"2026-12-01", "2026-12-31"}}).size(), 56u);
    // The orders are all on Shopify, so a channel filter for another name leaves nothing.
    EXPECT_TRUE(screens::filterSaleLines(data, {.channel = std::string("BASE")}).empty());
}

// "#21" holds the same digits in another order and must stay out, while "#3" is found through its
// customer name.
TEST(SalesFigures, OrderSearchFindsNumbersThatContainTheText) {
    std::vector<Order> orders(5);
    const char* numbers[] = {"#12", "#120", "#1234", "#21", "#3"};
    for (int i = 0; i < 5; ++i) orders[i].orderNumber = numbers[i];
    orders[4].customerName = "Sato #12 referral";
    // Cancelled orders still turn up in a plain search. With the status filter added below, #120
    // drops out and the four matches become three.
    orders[1].status = OrderStatus::Cancelled;
    std::vector<std::string> found;
    for (const Order* o : screens::filterOrders(orders, {.search = "#12"}))
        found.push_back(o->orderNumber);
    EXPECT_THAT(found, ElementsAre("#12", "#120", "#1234", "#3"));
    EXPECT_EQ(screens::filterOrders(orders, {.search = "#12", .status = OrderStatus::Paid}).size(),
              3u);
    // The memo is searched too.
    orders[3].memo = "イベント手売り";
    ASSERT_EQ(screens::filterOrders(orders, {.search = "手売り"}).size(), 1u);
    EXPECT_EQ(screens::filterOrders(orders, {.search = "手売り"})[0]->orderNumber, "#21");
}

// The searches give what lowering the joined text and searching it gives, on texts of every
// kind: cased and caseless scripts, characters that lower to ASCII, broken UTF-8.
TEST(SalesFigures, SearchTextAgreesWithLoweringTheWholeText) {
    // The shortcut takes U+3000–U+9FFF as caseless.
    for (char32_t c = 0x3000; c <= 0x9FFF; ++c)
        ASSERT_EQ(QChar::toLower(c), c) << std::hex << std::uint32_t(c);

    // Chosen to trip a search that lowers text piece by piece. The Kelvin sign lowers to a plain k
    // and İ to more than one character, Σ has two small forms, and the byte strings are not valid
    // UTF-8 by themselves. Two broken pieces side by side can also join into something else.
    const std::vector<std::string> pieces = {"a",        "B",
                                             "z",        "Z",
                                             "#",        "1",
                                             "0",        " ",
                                             "  ",       "-",
                                             "山田",     "タロウ",
                                             "ｱ",        "Ａ",
                                             "ａ",       "K" /* Kelvin */,
                                             "İ",        "i",
                                             "Σ",        "σ",
                                             "ß",        "ẞ",
                                             "É",        "é",
                                             "😀",        "\xff",
                                             "\xe3\x81", "\xe3",
                                             "顧客",     "　" /* ideographic space */,
                                             "M-",       "Tee"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(12);
    const auto text = [&](int most) {
        std::string s;
        // From none up to `most` pieces, so empty fields and empty searches come up as well.
        const int n = int(random() % std::uint32_t(most + 1));
        for (int i = 0; i < n; ++i) s += pieces[random() % pieces.size()];
        return s;
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::vector<std::string> fields = {text(4), text(3), text(3)};
        // The text the search stands for: the fields with one space between them. A needle may
        // therefore run over the end of one field into the next.
        const std::string joined = fields[0] + " " + fields[1] + " " + fields[2];
        // Half the searches are cut from the text itself, some with their case changed.
        std::string search = text(3);
        if (round % 2 == 0 && !joined.empty()) {
            // Cut by bytes and not by characters, zero to seven of them, so the search often
            // starts or ends inside a multi-byte character and is broken UTF-8 itself.
            const std::size_t from = random() % joined.size();
            search = joined.substr(from, random() % 8);
            // Upper-cased on every other cut search. The change goes through QString, so broken
            // bytes become replacement characters before the search is made.
            if (round % 4 == 0) search = QString::fromStdString(search).toUpper().toStdString();
        }
        // The slow, plain way serves as the measure: decode, trim the search, lower both and look.
        // An empty search is contained in any text, so it counts as found.
        const bool expected = QString::fromStdString(joined).toLower().contains(
            QString::fromStdString(search).trimmed().toLower());
        const screens::SearchText needle(search);
        // Given as separate fields, the answer has to be the same as for the joined text, matches
        // across the joining spaces included.
        ASSERT_EQ(needle.foundIn({fields[0], fields[1], fields[2]}), expected)
            << "search '" << search << "' in '" << joined << "'";
        // The same search against one whole text. ASSERT stops at the first disagreement, as
        // thousands of further rounds would only repeat it.
        ASSERT_EQ(needle.foundIn(joined), expected) << search << " in " << joined;
        found += expected;
    }
    EXPECT_GT(found, 5000);  // the cases are not all misses
}

// ---- screens ---------------------------------------------------------------------------

class Reporting : public ShellTest {
protected:
    // Runs before each test. It writes to the database before any window exists; the tests add
    // their own records and then call start(). The costs set here, 1,000 for the shirt and 1,800
    // for the cap, are behind most cost and profit figures below.
    void SetUp() override {
        db::Db db(t.bridge());
        tee = db::createProduct(db, {.sku = "KOR-TEE", .name = "Tシャツ", .price = 3000});
        // The cap has no SKU, unlike the shirt.
        cap = db::createProduct(db, {.name = "キャップ", .price = 5000});
        db::replaceCostItems(db, tee, {{"本体", 1000}});
        db::replaceCostItems(db, cap, {{"本体", 1800}});
    }
    // Kept apart from SetUp so that a test can write its orders and settings first. The theme is
    // read here, so it has to be set before this call.
    void start() { startRoot(true, theme); }
    // Returns the new order's id. It may also be called once the window is open, but the pages
    // then show the order only after a refresh of the data.
    RecordId order(const std::string& number, const std::string& date,
                   std::vector<OrderItemInput> items, Yen discount = 0, Yen shipping = 0,
                   Yen fee = 0, OrderStatus status = OrderStatus::Paid) {
        db::Db db(t.bridge());
        return db::createOrder(db, {.orderNumber = number,
                                    .orderDate = date,
                                    .status = status,
                                    .shippingIncome = shipping,
                                    .discount = discount,
                                    .paymentFee = fee,
                                    .items = std::move(items)});
    }
    void go(const char* page) {
        context().app.navigate(QString::fromLatin1(page));
        // Lets the event loop run, so that the page has been built and laid out before the test
        // looks at it.
        QTest::qWait(30);
    }
    // Reads the figure on a tile: the widget of this name, then the label inside it that holds the
    // value. The tile has to exist, as neither lookup is checked.
    QString stat(const char* name) {
        return root->findChild<QWidget*>(QString::fromLatin1(name))
            ->findChild<QLabel*>(QStringLiteral("statValue"))
            ->text();
    }
    QString text(const char* name) {
        auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    std::string lastToast() {
        const auto& toasts = context().toasts.history();
        // The history has the newest toast last. An empty string stands for no toast yet, so this
        // can be polled from the start.
        return toasts.empty() ? std::string() : toasts.back().title.toStdString();
    }
    // Looks for the button in the main window's tree. A failed ASSERT leaves this helper alone and
    // the calling test goes on, so a missing button shows up here first and then in what the test
    // expects next.
    void click(const char* name) {
        auto* button = root->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    screens::OrderCardView* orderCards() {
        return root->findChild<screens::OrderCardView*>(QStringLiteral("orderCards"));
    }
    const screens::OrderCardModel& cardModel() {
        // The cast relies on the view having been given an OrderCardModel, and the orders page has
        // to exist already.
        return *static_cast<const screens::OrderCardModel*>(orderCards()->model());
    }
    // What the made cards show, one text per card in the page's order.
    QStringList cardTexts() {
        QStringList texts;
        // Counts the cards made so far and not the orders found: with 70 orders on the page this
        // gives 60 until more are asked for.
        for (std::size_t i = 0; i < cardModel().cardCount(); ++i)
            texts << cardModel().card(i).text();
        return texts;
    }
    // A click where the card of that order shows the part, as the pointer would.
    void clickCard(RecordId id, screens::OrderCardView::Part part, int line = 0) {
        // The rectangle is in the viewport's coordinates, which is why the click goes to the
        // viewport and not to the view. It comes back empty when the card doesn't show that part,
        // as for the edit button of a filed order.
        const QRect at = orderCards()->partRect(id, part, line);
        ASSERT_FALSE(at.isEmpty()) << "no card for order " << id;
        QTest::mouseClick(orderCards()->viewport(), Qt::LeftButton, {}, at.center());
    }

    // A derived fixture changes this in its constructor, before start() reads it. It also ends the
    // screenshot names, so the light and dark pictures don't overwrite each other.
    std::string theme = "light";
    RecordId tee = 0;
    RecordId cap = 0;
};

// The same three kinds of order as in the plain test, now read from the page. Two of them lie in
// the current month and the refunded one in November.
TEST_F(Reporting, SalesListTotalsTakeOrderAmountsOnceAndListRefundedLines) {
    order("#1", "2026-12-10", {{cap, "", 1, 5000}}, 500, 800, 200);
    order("#2", "2026-12-09", {{tee, "", 1, 3000}, {tee, "", 1, 3000}}, 600, 800, 100);
    order("#3", "2026-11-20", {{tee, "", 2, 3000}}, 0, 0, 0, OrderStatus::Refunded);
    start();
    go("sales");
    auto* table = root->findChild<QTableView*>(QStringLiteral("salesTable"));
    // One row for each order line and not for each order: 1 + 2 + 1.
    ASSERT_EQ(table->model()->rowCount(), 4);
    const auto cell = [&](int r, int c) { return table->model()->index(r, c).data().toString(); };
    EXPECT_EQ(cell(0, 5), QStringLiteral("¥5,300"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("¥1,800"));
    EXPECT_EQ(cell(0, 7), QStringLiteral("¥3,300"));
    // The last row is the line of the refunded order, which is listed with its status but is not
    // in the totals.
    EXPECT_EQ(cell(3, 9), QStringLiteral("返金済"));
    EXPECT_EQ(stat("totalRevenue"), QStringLiteral("¥11,500"));
    EXPECT_EQ(stat("totalCogs"), QStringLiteral("¥3,800"));
    EXPECT_EQ(stat("totalFees"), QStringLiteral("¥300"));
    // 11,500 − 3,800 − 300.
    EXPECT_EQ(stat("totalProfit"), QStringLiteral("¥7,400"));
    screenshot(root.get(), QStringLiteral("sales-list-") + QString::fromStdString(theme));

    // This month only, then the T-shirt only: the order's amounts still count once.
    auto* period = root->findChild<QComboBox*>(QStringLiteral("periodFilter"));
    // Picked by its stored key and not by its position or label, so reordering or renaming the
    // choices does not break the test.
    period->setCurrentIndex(period->findData(QStringLiteral("month")));
    // One line of #1 and two of #2; the November line has dropped out.
    EXPECT_EQ(text("salesCount"), QStringLiteral("3件"));
    auto* product = root->findChild<QComboBox*>(QStringLiteral("productFilter"));
    product->setCurrentIndex(product->findData(QVariant::fromValue<qlonglong>(tee)));
    // Only #2 has shirts this month: 6,000 − 600 + 800. Its two lines each carry half of the
    // discount, shipping and fee, so the amounts come back to the order's own figures.
    EXPECT_EQ(stat("totalRevenue"), QStringLiteral("¥6,200"));
    EXPECT_EQ(stat("totalFees"), QStringLiteral("¥100"));

    // An archived product reads by its id; its name opens the product page.
    context().db.exec("UPDATE products SET archived_at = '2026-12-14T00:00:00.000Z' WHERE id = ?",
                      Json::array({tee}));
    // The row was changed behind the page's back, so the books are read again before the names are
    // checked.
    QCoro::waitFor(context().data.refresh());
    product->setCurrentIndex(0);
    // Row 1 is the first line of #2. The archived product has left the list that names come from,
    // so the cell falls back to the id.
    EXPECT_EQ(cell(1, 2), QStringLiteral("商品 #") + QString::number(tee));
    const QRect at = table->visualRect(table->model()->index(1, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(context().app.state().page, QStringLiteral("products"));
    EXPECT_EQ(context().app.state().selectedProductId, tee);
}

// Goes through a card's whole life in one window: search, edit, follow the product link, delete,
// and then much the same from the keyboard. Later steps count on the state left by earlier ones,
// above all on the search staying at "#12".
TEST_F(Reporting, OrdersAreSearchedEditedAndDeleted) {
    std::map<std::string, RecordId> ids;
    // The same date for all four, so the order of the cards is not fixed by date. The test
    // therefore compares them as a set and reads each number from the card it is about to click.
    for (const char* n : {"#12", "#120", "#1234", "#21"})
        ids[n] = order(n, "2026-12-01", {{tee, "", 2, 3000}});
    start();
    go("orders");
    auto* search = root->findChild<QLineEdit*>(QStringLiteral("orderSearch"));
    search->setFocus();
    typeText(search, QStringLiteral("#12"));
    // Filtered after a pause in typing, not at each key.
    EXPECT_EQ(text("orderCount"), QStringLiteral("4件"));
    // Polls until the delayed filter has run. Three of the four contain "#12"; "#21" does not.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("orderCount") == QStringLiteral("3件"); }, 2000));
    std::vector<QString> shown;
    for (std::size_t i = 0; i < cardModel().cardCount(); ++i)
        shown.push_back(cardModel().card(i).number);
    EXPECT_THAT(shown, ::testing::UnorderedElementsAre(
                           QStringLiteral("#12"), QStringLiteral("#120"), QStringLiteral("#1234")));
    EXPECT_EQ(cardModel().card(0).foot, QStringLiteral("値引 ¥0 ・ 送料 ¥0 ・ 手数料 ¥0"));
    EXPECT_EQ(cardModel().card(0).sub, QStringLiteral("2026/12/01 ・ Shopify"));
    ASSERT_EQ(cardModel().card(0).lines.size(), 1u);
    // Two pieces at 3,000 each, so the amount beside the quantity is 6,000 and not the unit price.
    EXPECT_EQ(cardModel().card(0).lines[0].quantity, QStringLiteral("× 2"));
    EXPECT_EQ(cardModel().card(0).lines[0].amount, QStringLiteral("¥6,000"));  // the line's
    screenshot(root.get(), QStringLiteral("orders-") + QString::fromStdString(theme));

    // The edit button opens the order form on that order.
    using Part = screens::OrderCardView::Part;
    // Copied out now, because the card at position 0 is another order once this one has been
    // deleted.
    const RecordId first = cardModel().card(0).id;
    const QString number = cardModel().card(0).number;
    clickCard(first, Part::Edit);
    QTest::qWait(20);
    // The pointer is kept for the rest of the test: closing hides the dialog, and the same one
    // opens again for the next order.
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("orderEditDialog"));
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("modalTitle"))->text(),
              QStringLiteral("注文 ") + number + QStringLiteral(" を編集"));
    Q_EMIT form->closeRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));

    // The product's name opens its page; coming back, the search still holds.
    clickCard(first, Part::Product);
    EXPECT_EQ(context().app.state().selectedProductId, tee);
    go("orders");
    EXPECT_EQ(text("orderCount"), QStringLiteral("3件"));

    // The answer is queued before the click that raises the question.
    t.dialogs().setNextAnswer(true);
    clickCard(first, Part::Remove);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("orderCount") == QStringLiteral("2件"); }, 5000));
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("注文 ") + number +
                  QStringLiteral(" を削除しますか？この操作は元に戻せません。"));
    EXPECT_EQ(lastToast(), "注文を削除しました");
    EXPECT_EQ(context().toasts.history().back().description, number);
    // Three orders remain in the books, two of which match the search; the count on the page is
    // the filtered one.
    EXPECT_EQ(context().data.data().orders.size(), 3u);
    // A position of -1 means that the order has no card.
    EXPECT_EQ(cardModel().cardOf(first), -1);

    // From the keyboard: Tab onto the cards, arrows to choose one, Enter edits, Delete deletes.
    root->activateWindow();
    // Focus and Tab work only in an active window, so the keyboard steps wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    search->setFocus();
    // Steps through whatever controls lie between the search field and the cards. The limit of six
    // ends the loop if the cards can't be reached, and the ASSERT after it reports that.
    for (int i = 0; i < 6 && QApplication::focusWidget() != orderCards(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), orderCards());
    // The first card is chosen as soon as the focus arrives, without an arrow key.
    EXPECT_EQ(orderCards()->currentCard(), 0);
    QTest::keyClick(orderCards(), Qt::Key_Right);
    EXPECT_EQ(orderCards()->currentCard(), 1);
    QTest::keyClick(orderCards(), Qt::Key_Right);  // the last card stays chosen
    EXPECT_EQ(orderCards()->currentCard(), 1);
    // Down in the last row stays on a card, whichever column.
    QTest::keyClick(orderCards(), Qt::Key_Down);
    EXPECT_EQ(orderCards()->currentCard(), 1);
    QTest::keyClick(orderCards(), Qt::Key_Left);
    QTest::keyClick(orderCards(), Qt::Key_Down);
    // The same from the first column: Down has no row to go to, so card 0 stays chosen.
    EXPECT_EQ(orderCards()->currentCard(), 0);
    QTest::keyClick(orderCards(), Qt::Key_Right);
    // Read before the dialog opens, for the title now and for the question about deleting further
    // down.
    const QString second = cardModel().card(1).number;
    QTest::keyClick(orderCards(), Qt::Key_Return);
    QTest::qWait(20);
    // The dialog found earlier is shown again, now filled with the other order.
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("modalTitle"))->text(),
              QStringLiteral("注文 ") + second + QStringLiteral(" を編集"));
    Q_EMIT form->closeRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));
    // Delete has to reach the cards, so the focus is put back on them after the dialog.
    orderCards()->setFocus();
    t.dialogs().setNextAnswer(false);  // a no keeps it
    QTest::keyClick(orderCards(), Qt::Key_Delete);
    // Nothing is meant to happen after a no, so there is no change to poll for. The pause gives a
    // wrong deletion time to show.
    QTest::qWait(50);
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("注文 ") + second +
                  QStringLiteral(" を削除しますか？この操作は元に戻せません。"));
    EXPECT_EQ(context().data.data().orders.size(), 3u);
}

// At 1024x700 the cards below the fold are cut: a click on a cut card's visible 編集 opens
// it at once, without first scrolling the page under the pointer.
TEST_F(Reporting, AClickOnACutCardsVisibleButtonActs) {
    std::vector<RecordId> ids;
    // Ten orders make the list taller than the small window. The days run from 01 to 09 and start
    // again, so the single digit after the "0" always gives a valid date.
    for (int i = 0; i < 10; ++i)
        ids.push_back(order("#" + std::to_string(200 + i), "2026-12-0" + std::to_string(1 + i % 9),
                            {{tee, "", 1, 3000}}));
    start();
    root->resize(1024, 700);
    go("orders");
    QTest::qWait(50);
    screens::OrderCardView* cards = orderCards();
    // The cards sit in the page's own scroll area, which is found by climbing the parents until
    // one of that type turns up.
    QScrollArea* page = nullptr;
    for (QWidget* w = cards->parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<QScrollArea*>(w);
    ASSERT_TRUE(page);
    // What can be seen of the page. The rectangles below are mapped into these coordinates before
    // they are compared with it.
    const QRect seen = page->viewport()->rect();
    RecordId cut = 0;
    for (std::size_t i = 0; i < cardModel().cardCount() && !cut; ++i) {
        const RecordId id = cardModel().card(i).id;
        // Given relative to the cards' viewport, which reaches below what the page shows, so a
        // part can have a rectangle and still be out of sight.
        const QRect edit = cards->partRect(id, screens::OrderCardView::Part::Edit);
        const QRect editSeen(cards->viewport()->mapTo(page->viewport(), edit.topLeft()),
                             edit.size());
        const QRect whole(cards->viewport()->mapTo(
                              page->viewport(), cards->cardRect(int(i)).toAlignedRect().topLeft()),
                          cards->cardRect(int(i)).toAlignedRect().size());
        // The wanted card has its button in full view while some of the card itself is outside.
        // The loop stops at the first such card.
        if (seen.contains(editSeen) && !seen.contains(whole)) cut = id;
    }
    // The test is worthless without a cut card, so a layout that no longer produces one fails
    // here.
    ASSERT_NE(cut, 0) << "no card cut by the page's foot";
    const int scrolled = page->verticalScrollBar()->value();
    clickCard(cut, screens::OrderCardView::Part::Edit);
    QTest::qWait(20);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("orderEditDialog"));
    ASSERT_TRUE(form && form->isVisible());
    // The page has not moved: had it scrolled to show the whole card first, the release could have
    // landed beside the button.
    EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
}

// Sixty cards at a time; さらに表示 makes the next ones, and new books start again.
TEST_F(Reporting, OrderCardsComeSixtyAtATime) {
    // Ten more than one helping of sixty. Each has its own number, which the check for repeated
    // cards below depends on.
    for (int i = 0; i < 70; ++i)
        order("#" + std::to_string(100 + i), "2026-12-" + std::to_string(10 + i % 9),
              {{tee, "", 1, 3000}});
    start();
    go("orders");
    EXPECT_EQ(cardModel().cardCount(), 60u);
    auto* more = find<QPushButton>(QStringLiteral("moreOrders"));
    ASSERT_TRUE(more->isVisible());
    // 70 − 60 = 10 still to come.
    EXPECT_EQ(more->text(), QStringLiteral("さらに表示（残り 10件）"));
    const int shortHeight = orderCards()->height();
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(cardModel().cardCount(), 70u);
    EXPECT_FALSE(more->isVisible());
    // The view grows with its cards and the page does the scrolling, so further cards must make it
    // taller.
    EXPECT_GT(orderCards()->height(), shortHeight);
    const QStringList texts = cardTexts();
    // A set drops repeats, so if one card stood in the list twice its size would be below 70.
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), 70);  // no card twice

    // Other books: the page starts from its first sixty of them.
    QCoro::waitFor(context().data.refresh());
    QTest::qWait(20);
    // Back to the first sixty although the orders are the same: a refresh undoes the earlier
    // request for more.
    EXPECT_EQ(cardModel().cardCount(), 60u);
    EXPECT_TRUE(more->isVisible());
}

// An edit of one order reads that order alone and reaches the order cards, the sales list,
// the dashboard and the product page.
TEST_F(Reporting, AnEditedOrderReachesEveryPageWithoutAFullLoad) {
    // Starts with one shirt and one cap sold, 8,000 in all. Raising the shirt to four pieces must
    // show as 12,000 + 5,000 = 17,000 wherever revenue stands.
    const RecordId edited = order("#1", "2026-12-10", {{tee, "", 1, 3000}});
    order("#2", "2026-12-11", {{cap, "", 1, 5000}});
    start();
    std::vector<std::string> reads;
    // Guards the list, as the hook may be called from another thread than the one running the
    // test.
    std::mutex readsMutex;
    // Set after start(), so the first load of the books is not recorded and the list holds just
    // what the edit causes.
    context().data.setAfterReadHook([&](std::string_view list) {
        const std::lock_guard lock(readsMutex);
        reads.emplace_back(list);
    });
    go("orders");
    clickCard(edited, screens::OrderCardView::Part::Edit);
    QTest::qWait(20);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("orderEditDialog"));
    ASSERT_TRUE(form && form->isVisible());
    auto* quantity = form->findChild<QLineEdit*>(QStringLiteral("lineQuantity"));
    quantity->selectAll();
    typeText(quantity, QStringLiteral("4"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "注文を更新しました"; }, 5000));
    // The toast alone doesn't show that the books in memory are new, so the sold count is awaited
    // too before a page is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context().data.data().soldOf(tee) == 4; }, 5000));
    QTest::qWait(20);

    const int card = cardModel().cardOf(edited);
    ASSERT_GE(card, 0);
    EXPECT_EQ(cardModel().card(std::size_t(card)).total, QStringLiteral("¥12,000"));
    EXPECT_EQ(cardModel().card(std::size_t(card)).lines.at(0).quantity, QStringLiteral("× 4"));
    go("sales");
    EXPECT_EQ(stat("totalRevenue"), QStringLiteral("¥17,000"));
    go("dashboard");
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥17,000"));
    context().app.openProduct(tee);
    QTest::qWait(30);
    QWidget* sold = nullptr;
    // Another page can hold a tile of the same name while it is hidden, so the one on screen is
    // picked.
    for (auto* w : root->findChildren<QWidget*>(QStringLiteral("tile0")))
        if (w->isVisible()) sold = w;
    ASSERT_TRUE(sold);
    EXPECT_EQ(sold->findChild<QLabel*>(QStringLiteral("statValue"))->text(), QStringLiteral("4個"));
    const std::lock_guard lock(readsMutex);
    // One read, of the orders alone: a full load would have left further names in this list.
    EXPECT_EQ(reads, (std::vector<std::string>{"orders"}));
}

// There are products but no orders, expenses or draws. The pages must show zeros or a notice, and
// the margin must read 0.00% although there is no revenue to divide by.
TEST_F(Reporting, EveryPageShowsItsEmptyState) {
    start();
    go("dashboard");
    for (const char* name : {"statRevenue", "statExpenses", "statNet", "monthRevenue"})
        EXPECT_EQ(stat(name), QStringLiteral("¥0")) << name;
    EXPECT_EQ(stat("monthMargin"), QStringLiteral("0.00%"));
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("trendEmpty")));
    EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("drawNone")));
    screenshot(root.get(), QStringLiteral("dashboard-empty"));
    go("sales");
    // The table is there but hidden, unlike the dashboard's notice, which is checked for being
    // there at all.
    EXPECT_FALSE(root->findChild<QTableView*>(QStringLiteral("salesTable"))->isVisible());
    go("draws");
    EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("drawChartEmpty")));
    EXPECT_FALSE(root->findChild<QLabel*>(QStringLiteral("planLine"))->isVisible());
    screenshot(root.get(), QStringLiteral("draws-empty"));
    go("reports");
    EXPECT_EQ(text("previewCount_2"), QStringLiteral("売上明細 0件"));
    screenshot(root.get(), QStringLiteral("reports-empty"));
}

TEST_F(Reporting, DashboardFollowsTheRangeAndTheRankingMetric) {
    // Today is 2026-12-14: a cap sold 10 days ago, shirts 40 days ago, a big cap order 200
    // days ago.
    order("#1", "2026-12-04", {{cap, "", 1, 5000}});
    // Outside the last 30 days but within three months: three shirts, 9,000.
    order("#2", "2026-11-04", {{tee, "", 3, 3000}});
    // Counts only when the whole time is chosen: ten caps, 50,000.
    order("#3", "2026-05-28", {{cap, "", 10, 5000}});
    {
        db::Db db(t.bridge());
        // An expense apart from the cost of goods. The tile must show 1,200 and mention the cap's
        // cost of 1,800 beside it without adding the two.
        db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 1200, .categoryId = 7});
    }
    start();
    go("dashboard");
    // The page opens on 30 days, which hold the one cap sold on 4 December.
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥5,000"));
    EXPECT_EQ(stat("statExpenses"), QStringLiteral("¥1,200"));
    EXPECT_EQ(root->findChild<QWidget*>(QStringLiteral("statExpenses"))
                  ->findChildren<QLabel*>()
                  .last()
                  ->text(),
              QStringLiteral("商品原価 ¥1,800 を除く"));
    EXPECT_EQ(text("flowTitle"),
              QStringLiteral("利益の流れ（期間: 2026年11月15日 〜 2026年12月14日）"));

    click("segment_3m");
    // 5,000 + 9,000.
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥14,000"));
    EXPECT_EQ(text("flow_0"), QStringLiteral("¥14,000"));
    click("segment_all");
    // The order of May adds 50,000 to the 14,000.
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥64,000"));
    EXPECT_EQ(text("flowTitle"), QStringLiteral("利益の流れ（期間: 全期間）"));
    // Reads the names from the top down. Rows that don't exist are skipped, so fewer than eight
    // products give a shorter list.
    const auto rankNames = [&] {
        std::vector<QString> names;
        for (int i = 1; i <= 8; ++i)
            if (auto* row =
                    root->findChild<QPushButton*>(QStringLiteral("rankRow_") + QString::number(i)))
                names.push_back(row->findChild<QLabel*>(QStringLiteral("rankName"))->text());
        return names;
    };
    // The cap leads on amounts, 55,000 against 9,000.
    EXPECT_THAT(rankNames(), ElementsAre(QStringLiteral("キャップ"), QStringLiteral("Tシャツ")));
    click("segment_netMarginPct");
    // By margin the order turns round: a shirt keeps 2,000 of 3,000, about 67%, and a cap 3,200 of
    // 5,000, which is 64%.
    EXPECT_THAT(rankNames(), ElementsAre(QStringLiteral("Tシャツ"), QStringLiteral("キャップ")));
    screenshot(root.get(), QStringLiteral("dashboard-") + QString::fromStdString(theme));
    screenshot(root->findChild<QWidget*>(QStringLiteral("dashboardPage")),
               QStringLiteral("dashboard-page-") + QString::fromStdString(theme));

    // A ranking row opens its product; a new sale shows at once on return.
    click("rankRow_1");
    EXPECT_EQ(context().app.state().selectedProductId, tee);
    order("#4", "2026-12-13", {{tee, "", 1, 3000}});
    // The new order was written straight to the database, so the books are read again before the
    // page is opened.
    QCoro::waitFor(context().data.refresh());
    go("dashboard");
    // 5,000 from the cap on the 4th and 3,000 from the shirt on the 13th.
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥8,000"));  // back to 30 days

    // December of last year and of this year are two groups of the chart, each with its year.
    order("#5", "2025-12-10", {{tee, "", 1, 3000}});
    QCoro::waitFor(context().data.refresh());
    click("segment_all");
    auto* axis =
        qobject_cast<QCategoryAxis*>(root->findChild<QChartView*>(QStringLiteral("trendChart"))
                                         ->chart()
                                         ->axes(Qt::Horizontal)[0]);
    ASSERT_TRUE(axis);
    const QStringList labels = axis->categoriesLabels();
    // Months without a sale get no label of their own, otherwise there would be one for each month
    // of the year.
    ASSERT_EQ(labels.size(), 4);  // 2025-12, 2026-05, 2026-11, 2026-12
    EXPECT_TRUE(labels[0].startsWith(QStringLiteral("2025/12"))) << labels[0].toStdString();
    EXPECT_TRUE(labels[3].startsWith(QStringLiteral("2026/12"))) << labels[3].toStdString();
}

// Real-size amounts and counts do not widen the reports page past the smallest window: its
// figures and counts take more rows instead.
TEST_F(Reporting, TheReportsPreviewFitsASmallWindowWithLargeFigures) {
    // Each line is 9,000 × 99,000 = 891,000,000, so an order is 1,782,000,000 and the three
    // together 5,346,000,000. That is more than 32 bits can hold, so the amounts have to stay
    // 64-bit all the way to the label.
    for (int i = 0; i < 3; ++i)
        order("#" + std::to_string(i), "2026-12-0" + std::to_string(i + 1),
              {{tee, "", 9000, 99000}, {cap, "", 9000, 99000}}, 0, 0, 0);
    start();
    root->resize(1024, 700);
    go("reports");
    click("preset_all");
    QTest::qWait(50);
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥5,346,000,000"));
    // A maximum of 0 means there is nothing to scroll sideways: the content is no wider than the
    // window.
    EXPECT_EQ(find<QScrollArea>(QStringLiteral("pageScroll"))->horizontalScrollBar()->maximum(), 0);
    screenshot(root.get(), QStringLiteral("reports-small-large-figures"));
}

// One preview is led through a month, the whole time, an open custom range, a reversed one and a
// real one. The refunded order has a product that no other order has, which shows where refunds
// count and where they don't.
TEST_F(Reporting, ReportsPreviewCustomRangesAndProposeFileNames) {
    order("#1", "2026-12-04", {{cap, "", 1, 5000}});
    order("#2", "2026-10-04", {{tee, "", 3, 3000}});
    RecordId sticker = 0;
    {
        db::Db db(t.bridge());
        sticker = db::createProduct(db, {.name = "ステッカー", .price = 500});
    }
    order("#3", "2026-10-05", {{sticker, "", 1, 500}, {tee, "", 1, 3000}}, 0, 0, 0,
          OrderStatus::Refunded);
    start();
    go("reports");
    // The month runs up to today and not to its last day.
    EXPECT_EQ(text("previewHeading"),
              QStringLiteral("月次レポート ・ 2026年12月1日 〜 2026年12月14日"));
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥5,000"));
    EXPECT_EQ(text("previewCount_3"), QStringLiteral("月次 1ヶ月"));

    click("preset_all");
    EXPECT_EQ(text("previewHeading"), QStringLiteral("月次レポート ・ 全期間"));
    // 5,000 from December and 9,000 from October; the refunded 3,500 is not in it.
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥14,000"));
    // The products sold, as the ranking lists them; a refund's lines count as lines only.
    EXPECT_EQ(text("previewCount_0"), QStringLiteral("商品 2件"));
    // One line each from #1 and #2 and two from the refunded #3. The products stay at two, because
    // the sticker appears in the refund alone.
    EXPECT_EQ(text("previewCount_2"), QStringLiteral("売上明細 4件"));
    screenshot(root.get(), QStringLiteral("reports-") + QString::fromStdString(theme));

    click("preset_custom");
    // A custom range starts with neither date set. It shows dashes and counts nothing, where "no
    // limits" would have meant the whole time.
    EXPECT_EQ(text("previewHeading"), QStringLiteral("月次レポート ・ - 〜 -"));
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥0"));
    EXPECT_EQ(text("previewCount_0"), QStringLiteral("商品 0件"));
    click("kind_yearly");
    // No path, as when the user closes the save dialog: the proposed name can be checked without a
    // file being written.
    t.dialogs().setNextSave(std::nullopt);
    click("reportCsv");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.dialogs().saveRequests().isEmpty(); }, 5000));
    // Both dates are missing, so the two places for them in the name stay empty and the hyphens
    // are left.
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath, QStringLiteral("sales--.csv"));

    // A start after the end gives an empty period, not an error.
    screens::setOptionalDate(root->findChild<screens::DateField*>(QStringLiteral("customStart")),
                             "2026-12-31");
    screens::setOptionalDate(root->findChild<screens::DateField*>(QStringLiteral("customEnd")),
                             "2026-01-01");
    // Runs from the last day of December back to the first of January; no day lies in such a
    // range, so the sum is zero.
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥0"));
    screens::setOptionalDate(root->findChild<screens::DateField*>(QStringLiteral("customStart")),
                             "2026-10-01");
    screens::setOptionalDate(root->findChild<screens::DateField*>(QStringLiteral("customEnd")),
                             "2026-10-31");
    // The three shirts of 4 October. The refunded order lies in the same month and adds nothing.
    EXPECT_EQ(text("previewFigure_0"), QStringLiteral("¥9,000"));
    click("kind_product");
    // Saved under another name than the one proposed: the notice names the file chosen.
    const QString out = QDir(t.root()).filePath(QStringLiteral("商品一覧-12月.csv"));
    t.dialogs().setNextSave(out);
    click("reportCsv");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 5000));
    // The product list has no period in its name, unlike the sales file above.
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath, QStringLiteral("products.csv"));
    EXPECT_EQ(context().toasts.history().back().description, QStringLiteral("商品一覧-12月.csv"));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The first three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
    // the encoding. The header row has to follow it directly.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF商品ID,SKU,")) << bytes.left(40).toStdString();
    EXPECT_TRUE(bytes.contains("KOR-TEE"));
}

// Enters a plan, a draw and a repayment on the draws page, reads the resulting position there and
// on the dashboard, and deletes a record at the end.
TEST_F(Reporting, DrawsAreRecordedAgainstThePlan) {
    order("#1", "2026-12-04", {{cap, "", 100, 5000}});
    start();
    go("draws");
    // A plan of 300,000 a month, saved for every device.
    auto* plan = root->findChild<QLineEdit*>(QStringLiteral("planInput"));
    plan->setFocus();
    typeText(plan, QStringLiteral("300000"));
    // A shared value saved reads the shared values again, not the whole books.
    std::vector<std::string> reads;
    // The hook may run on another thread, so reading and writing the list both take this lock.
    std::mutex readsMutex;
    context().data.setAfterReadHook([&](std::string_view list) {
        const std::lock_guard lock(readsMutex);
        reads.emplace_back(list);
    });
    click("planSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "ねん出計画を保存しました"; }, 5000));
    {
        const std::lock_guard lock(readsMutex);
        // The lock is taken for the comparison as well, since a read could still be adding to the
        // list.
        EXPECT_EQ(reads, (std::vector<std::string>{"shared"}));
    }
    // Takes the hook away: it refers to the two locals above, and the draws recorded from here on
    // would add to the list.
    context().data.setAfterReadHook({});
    EXPECT_EQ(context().data.data().sharedSettings.at("draw_plan_monthly"), "300000");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text("planLine").contains(QStringLiteral("あと ¥300,000 捻出可能")); }, 5000))
        << text("planLine").toStdString();

    // The dialog refuses 0.5 and stores 12.7 as 12; then a draw of 100,000.
    click("addDraw");
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("drawDialog"));
    ASSERT_TRUE(form && form->isVisible());
    auto* amount = form->findChild<QLineEdit*>(QStringLiteral("drawAmount"));
    // Half a yen becomes 0 when cut to whole yen, which is below the smallest amount of 1, so the
    // dialog stays open with its notice.
    typeText(amount, QStringLiteral("0.5"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    EXPECT_EQ(lastToast(), "金額は1円以上で入力してください");
    amount->clear();
    typeText(amount, QStringLiteral("100000"));
    screenshotWindow(QStringLiteral("draw-dialog-") + QString::fromStdString(theme));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "ねん出を記録しました");
    // 300,000 planned − 100,000 drawn leaves 200,000.
    EXPECT_EQ(text("planLine"),
              QStringLiteral(
                  "今月までの計画累計 ¥300,000 に対して実績 ¥100,000（あと ¥200,000 捻出可能）"));
    auto* list = root->findChild<QTableWidget*>(QStringLiteral("drawList"));
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("¥100,000"));
    screenshot(root.get(), QStringLiteral("draws-") + QString::fromStdString(theme));

    // A repayment of 12.7 is kept as 12 and shown with the mark.
    click("addDraw");
    auto* kind = form->findChild<QComboBox*>(QStringLiteral("drawKind"));
    // Chosen by key, so the record is a repayment and takes away from the total drawn.
    kind->setCurrentIndex(kind->findData(QStringLiteral("repay")));
    amount->clear();
    typeText(amount, QStringLiteral("12.7"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 2; }, 5000));
    // The fraction is dropped and not rounded, or this would be 13. The newest record stands first
    // in the list.
    EXPECT_EQ(context().data.data().draws.front().amount, 12);

    // The dashboard's draw card reads the same position.
    go("dashboard");
    // 100,000 drawn less the 12 paid back.
    EXPECT_EQ(text("drawTotal"), QStringLiteral("¥99,988"));
    // 300,000 − 99,988 = 200,012 short of the plan, shown with the mark for a shortfall.
    EXPECT_EQ(text("drawPlanGap"), QStringLiteral("▲¥200,012"));

    // Deleting asks with the date.
    go("draws");
    t.dialogs().setNextAnswer(true);
    // The first row is the repayment, recorded last. Its last cell holds the control for deleting
    // at the right edge, so the click goes four pixels in from there.
    const QRect at = list->visualItemRect(list->item(0, 5));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(at.right() - 4, at.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowCount() == 1; }, 5000));
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("2026/12/14 の記録を削除しますか？"));
    EXPECT_EQ(lastToast(), "記録を削除しました");
}

// Pixels of a widget within a small distance of `color`.
int pixelsNear(QWidget* widget, const QColor& color) {
    // Draws the widget into an image of its own, so other windows lying over it do not matter.
    const QImage image = widget->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels are added up. Less than 24 in all lets
            // slightly blended edge pixels count and keeps clearly different colours out.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <
                24)
                ++n;
        }
    return n;
}

// Two halves: the text put on given ticks, and the choice of the ticks for a range of values. A
// label must say the amount its tick stands at, even where the short 万 form was asked for.
TEST(ChartTicks, EachTickIsLabelledWithItsOwnAmount) {
    using screens::yenTickLabels;
    // Joins the labels with spaces, so a whole axis can be compared as one line of text.
    const auto labels = [](std::vector<double> ticks, bool man) {
        QStringList out;
        for (const QString& l : yenTickLabels(ticks, man)) out << l;
        return out.join(QLatin1Char(' ')).toStdString();
    };
    // A small shop's plan: 万 would read ¥5,000 as 1万 and give ¥10,000 the same label.
    EXPECT_EQ(labels({0, 2000, 4000, 6000, 8000, 10000}, true), "0 2,000 4,000 6,000 8,000 10,000");
    // One tick that is no whole multiple of 10,000 is enough to turn the whole axis to plain
    // figures; mixing the two forms would be hard to read.
    EXPECT_EQ(labels({0, 5000, 10000}, true), "0 5,000 10,000");
    // Each of these is a multiple of 10,000, so the short form is exact: 200,000 / 10,000 = 20.
    // Zero is written without the unit.
    EXPECT_EQ(labels({-200000, 0, 200000, 400000}, true), "-20万 0 20万 40万");
    // Plain figures were asked for, so they stay plain although these ticks would fit the short
    // form.
    EXPECT_EQ(labels({0, 100000, 200000}, false), "0 100,000 200,000");
    // Round steps of the data's own scale, at most six ticks: a seventh leaves each label
    // less height than its line and every label reads "…".
    EXPECT_EQ(screens::yenTicks(0, 8000), (std::vector<double>{0, 2000, 4000, 6000, 8000}));
    // Steps of 50,000 would need seven ticks from −100,000 to 200,000, so the step goes up to
    // 100,000 and four are left.
    EXPECT_EQ(screens::yenTicks(-92000, 158000), (std::vector<double>{-100000, 0, 100000, 200000}));
    // Ranges of very different size and position: below 1,000, across zero, far from zero with a
    // small spread, and into the billions. The checks hold for any of them, whatever step is
    // chosen.
    for (auto [low, high] : {std::pair{0.0, 1.0},
                             {-1.0, 1.0},
                             {0.0, 999.0},
                             {-4500.0, 20500.0},
                             {-1e6, 1.5e6},
                             {3e5, 3.1e5},
                             {-7e9, 9e10},
                             {0.0, 12345678.0}}) {
        const std::vector<double> ticks = screens::yenTicks(low, high);
        ASSERT_GE(ticks.size(), 2u) << low << " " << high;
        EXPECT_LE(ticks.size(), 6u) << low << " " << high;
        // The outer ticks have to enclose the data, so that no bar or line runs out of the plot.
        EXPECT_LE(ticks.front(), low);
        EXPECT_GE(ticks.back(), high);
    }
}

// Figures that depend on a setting follow it at once; charts follow the look; the plan
// field replaces what it filled in; and a minimized window keeps what was typed.
TEST_F(Reporting, PagesFollowSettingsLooksAndKeepWhatWasTyped) {
    // Four caps for 20,000 and two shirts for 6,000 make the 26,000 read over the whole time
    // further down.
    order("#1", "2026-12-04", {{cap, "", 4, 5000}});
    order("#2", "2026-02-04", {{tee, "", 2, 3000}});
    {
        db::Db db(t.bridge());
        db::createDraw(db, {.drawDate = "2026-02-10", .kind = "draw", .amount = 2000});
        db::createDraw(db, {.drawDate = "2026-12-01", .kind = "draw", .amount = 6687});
        // Stored before the window opens, so the plan field on the draws page already has
        // something in it to be replaced.
        db::setSharedSetting(db, "draw_plan_monthly", "3000");
    }
    start();
    // Both draws of 2026, 2,000 + 6,687, as long as the fiscal year starts in January.
    EXPECT_EQ(text("drawTotal"), QStringLiteral("¥8,687"));

    // The fiscal year starts in April from now on: February's draw leaves this year.
    go("settings");
    auto* month = find<QComboBox>(QStringLiteral("fiscalMonthSelect"));
    // The choices count from 0, so index 3 is April.
    month->setCurrentIndex(3);
    click("saveSettings");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return context().app.state().settings->fiscalStartMonth == 4; }, 5000));
    go("dashboard");
    // The draw of 1 December alone remains. February now belongs to the fiscal year that ended in
    // March.
    EXPECT_EQ(text("drawTotal"), QStringLiteral("¥6,687"));

    // Light to dark: the revenue bars take the dark look's text colour.
    auto* trend = find<QChartView>(QStringLiteral("trendChart"));
    const QColor lightBars(QStringLiteral("#18181b"));
    // Makes sure the light colour is really on the chart before the switch; without that, finding
    // none of it afterwards would prove nothing.
    EXPECT_GT(pixelsNear(trend, lightBars), 50);
    context().app.applyTheme(QStringLiteral("dark"));
    QTest::qWait(30);
    // Looked up afresh, so the test holds whether the page kept its chart or made a new one for
    // the new look.
    trend = find<QChartView>(QStringLiteral("trendChart"));
    const QColor darkInk = shell::currentPalette().text;
    EXPECT_GT(pixelsNear(trend, darkInk), 50);
    // None of the light look's bar colour may be left behind anywhere on the chart.
    EXPECT_EQ(pixelsNear(trend, lightBars), 0);
    go("draws");
    auto* draws = find<QChartView>(QStringLiteral("drawChart"));
    ASSERT_TRUE(draws);
    EXPECT_GT(pixelsNear(draws, darkInk), 20);  // the cumulative profit line
    screenshot(root.get(), QStringLiteral("draws-after-look-switch"));
    context().app.applyTheme(QStringLiteral("light"));
    QTest::qWait(30);
    EXPECT_GT(pixelsNear(find<QChartView>(QStringLiteral("drawChart")), lightBars), 20);

    // Clicking the plan field selects the plan it fills in: typing replaces it.
    auto* plan = find<QLineEdit>(QStringLiteral("planInput"));
    // The click lands near the right end of the field, past the text, where a plain click would
    // merely place the cursor.
    QTest::mouseClick(plan, Qt::LeftButton, {}, QPoint(plan->width() - 10, plan->height() / 2));
    QTest::qWait(10);
    // Sent as single keys without selecting anything first: if the click had not selected the old
    // plan, the new digits would be added to it.
    QTest::keyClicks(plan, QStringLiteral("4000"));
    EXPECT_EQ(plan->text(), QStringLiteral("4000"));

    // Minimizing and restoring the window keeps an unsaved edit and the page's choices.
    go("settings");
    auto* company = find<QLineEdit>(QStringLiteral("companyInput"));
    // Typed but not saved, so it exists in the field alone and would be lost if the page were
    // filled in again.
    company->setText(QStringLiteral("KORVELA 新店"));
    root->showMinimized();
    QTest::qWait(20);
    root->showNormal();
    QTest::qWait(20);
    EXPECT_EQ(company->text(), QStringLiteral("KORVELA 新店"));
    go("reports");
    click("kind_yearly");
    const QString heading = text("previewHeading");
    root->showMinimized();
    QTest::qWait(20);
    root->showNormal();
    QTest::qWait(20);
    EXPECT_EQ(text("previewHeading"), heading);
    go("dashboard");
    click("segment_all");
    // 20,000 + 6,000. The default range of 30 days would show 20,000, so this figure tells that
    // the chosen range survived.
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥26,000"));
    root->showMinimized();
    QTest::qWait(20);
    root->showNormal();
    QTest::qWait(20);
    EXPECT_EQ(stat("statRevenue"), QStringLiteral("¥26,000"));
    // Leaving the page and coming back starts again.
    go("dashboard");
    go("settings");
    // The unsaved name is gone and the stored one is back. The page itself lives on while others
    // are shown, which is why the old pointer can still be read.
    EXPECT_EQ(company->text(), QStringLiteral("KORVELA STORE"));
}

// The draws chart of a small shop: each tick says its own amount.
TEST_F(Reporting, TheDrawsChartOfASmallShopLabelsEachTickWithItsAmount) {
    order("#1", "2026-12-04", {{cap, "", 3, 5000}});  // ¥9,600 of profit
    {
        db::Db db(t.bridge());
        db::setSharedSetting(db, "draw_plan_monthly", "5000");
        db::createDraw(db, {.drawDate = "2026-12-05", .kind = "draw", .amount = 5000});
        // The patch has just the one field set. A fiscal year that begins in December makes the
        // chart start with the current month.
        SettingsPatch patch;
        patch.fiscalStartMonth = 12;
        db::saveSettings(db, patch);
    }
    start();
    go("draws");
    auto* chart = find<QChartView>(QStringLiteral("drawChart"))->chart();
    auto* amounts = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Vertical)[0]);
    ASSERT_TRUE(amounts);
    const QStringList labels = amounts->categoriesLabels();
    for (const QString& label : labels) {
        QString digits = label;
        digits.remove(QLatin1Char(','));
        // The label's text, read as a number, has to equal the position on the axis where it
        // stands.
        EXPECT_EQ(digits.toDouble(), amounts->endValue(label)) << label.toStdString();
    }
    // The largest value is the 9,600 of profit, so steps of 2,000 go on to 10,000.
    EXPECT_EQ(labels.join(QLatin1Char(' ')), QStringLiteral("0 2,000 4,000 6,000 8,000 10,000"));
    screenshot(root.get(), QStringLiteral("draws-small-shop"));
}

// Long series show fewer labels, each whole: 36 months on the product page, 30 days on the
// dashboard.
TEST_F(Reporting, LongChartsThinTheirLabelsSoThatEachIsWhole) {
    for (int m = 0; m < 36; ++m) {
        // Month 0 is January 2024 and month 35 December 2026; the whole division gives the year
        // and the remainder the month.
        const int year = 2024 + m / 12, mon = m % 12 + 1;
        order("#" + std::to_string(100 + m),
              std::to_string(year) + "-" + (mon < 10 ? "0" : "") + std::to_string(mon) + "-10",
              // Sales of up to ¥155,000 a month and losses down to ¥95,000: ticks of 50,000
              // would be seven.
              {m % 5 == 0   ? OrderItemInput{tee, "", 95, 0}
               : m % 5 == 1 ? OrderItemInput{tee, "", 1, 155000}
                            : OrderItemInput{tee, "", 1, 60000}});
    }
    for (int i = 0; i < 30; ++i) {  // 2026-11-15 to 2026-12-14
        // The first sixteen days are 15 to 30 November. From i = 16 the sum passes 30 and the day
        // becomes i − 15, so 1 December, and i = 29 gives the 14th.
        const int day = 15 + i <= 30 ? 15 + i : i - 15;
        order("#" + std::to_string(200 + i),
              (15 + i <= 30 ? "2026-11-" : "2026-12-") + std::string(day < 10 ? "0" : "") +
                  std::to_string(day),
              {{cap, "", 1, 5000}});
    }
    start();
    root->resize(1024, 700);
    // Checks the chart on screen against the number of points in its series: labels were left out,
    // those left fit their share of the width, and none of the drawn texts ends in dots.
    const auto checkWhole = [&](const char* name, int series) {
        QChartView* view = nullptr;
        // The product page and the dashboard use the same name for their chart, and the hidden one
        // has to be passed over.
        for (auto* v : root->findChildren<QChartView*>(QString::fromLatin1(name)))
            if (v->isVisible()) view = v;
        ASSERT_TRUE(view) << name;
        QTest::qWait(30);
        screenshot(view, QString::fromLatin1(name) + QString::number(series));
        auto* axis = qobject_cast<QCategoryAxis*>(view->chart()->axes(Qt::Horizontal)[0]);
        ASSERT_TRUE(axis);
        const QStringList shown = axis->categoriesLabels();
        ASSERT_GE(shown.size(), 2) << name;
        // Fewer labels than points, so some were really left out and the check on the widths is
        // not met by luck.
        EXPECT_LT(shown.size(), series) << name;
        const QFontMetricsF metrics(axis->labelsFont());
        // An even share of the plot's width for each label, with one share more as a margin.
        const double room = view->chart()->plotArea().width() / double(shown.size() + 1);
        for (const QString& label : shown)
            EXPECT_LE(metrics.horizontalAdvance(label), room) << name << label.toStdString();
        // No label of either axis is cut to "...".
        for (QGraphicsItem* item : view->scene()->items()) {
            // The scene holds items of many kinds. The cast gives null for those that are not
            // text, and the loop passes over them.
            auto* text = dynamic_cast<QGraphicsTextItem*>(item);
            if (!text || !text->isVisible()) continue;
            EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("...")))
                << name << " " << text->toPlainText().toStdString();
        }
    };
    context().app.openProduct(tee);
    QTest::qWait(30);
    checkWhole("trendChart", 36);
    go("dashboard");
    checkWhole("trendChart", 30);
}

// The closing day: set with what it closes, then an order before it cannot be edited or
// deleted, and moving it back asks twice.
TEST_F(Reporting, TheClosingDayLocksWhatLiesBeforeItAndOpensOnlyWhenAskedTwice) {
    // Before the closing day that the test is going to set, while #2 lies after it: the one gets
    // locked and the other stays open.
    const RecordId filed = order("#1", "2026-11-10", {{tee, "", 1, 3000}});
    order("#2", "2026-12-10", {{cap, "", 1, 5000}});
    {
        db::Db db(t.bridge());  // stock from a year before, so that year is on offer too
        db::createInventoryEntry(db, {.productId = tee, .entryDate = "2025-03-01", .quantity = 5});
    }
    start();
    go("yearEnd");
    EXPECT_EQ(text("closedThrough"),
              QStringLiteral("締め日はありません。どの記録も変更できます。"));
    // With no closing day set there is nothing to take back, so the button is hidden.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("reopenBooks"))->isVisible());
    // The day offered is the last of the year on screen, whichever year that is.
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    auto* closingDay = find<QLineEdit>(QStringLiteral("closingDay"));
    // The years are stored as numbers in the list, so this picks 2026 wherever it stands.
    year->setCurrentIndex(year->findData(2026));
    EXPECT_EQ(closingDay->text(), QStringLiteral("2026-12-31"));
    year->setCurrentIndex(year->findData(2025));
    EXPECT_EQ(closingDay->text(), QStringLiteral("2025-12-31"));
    year->setCurrentIndex(year->findData(2026));
    // A day still to come is said so in the question.
    t.dialogs().setNextAnswer(false);
    // The offered day is 31 December and today is the 14th. The queued no leaves the books open,
    // so just the wording of the question is tested.
    click("closeBooks");
    QTest::qWait(30);
    EXPECT_TRUE(t.dialogs().messageRequests().back().message.contains(
        QStringLiteral("この日はまだ来ていません")));
    typeDate(find<QWidget>(QStringLiteral("closingDay")), QStringLiteral("2026-11-30"));
    t.dialogs().setNextAnswer(true);
    click("closeBooks");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "締め日を2026年11月30日にしました"; }, 5000));
    const QString asked = t.dialogs().messageRequests().back().message;
    // #1 is the single record up to 30 November; the December order must not be counted.
    EXPECT_TRUE(asked.contains(QStringLiteral("・注文 1件"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("・経費 0件"))) << asked.toStdString();
    EXPECT_EQ(text("closedThrough"),
              QStringLiteral("締め日: 2026年11月30日（この日以前の記録は変更できません）"));

    go("orders");
    // A filed card shows 締め済み with a lock, and no 編集 or 削除 to click.
    const int filedCard = cardModel().cardOf(filed);
    ASSERT_GE(filedCard, 0);
    EXPECT_TRUE(cardModel().card(std::size_t(filedCard)).filed);
    // The click helper can't press what isn't there, so the empty rectangles are what shows the
    // two buttons missing.
    EXPECT_TRUE(orderCards()->partRect(filed, screens::OrderCardView::Part::Edit).isEmpty());
    EXPECT_TRUE(orderCards()->partRect(filed, screens::OrderCardView::Part::Remove).isEmpty());
    // There are two cards, so 1 − filedCard is the position of the other one, which has to stay
    // open to changes.
    EXPECT_FALSE(cardModel().card(std::size_t(1 - filedCard)).filed);
    screenshot(root.get(), QStringLiteral("orders-filed-") + QString::fromStdString(theme));
    // From the keyboard it still opens, to be read.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    orderCards()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(orderCards(), filedCard == 0 ? Qt::Key_Home : Qt::Key_End);  // two cards
    ASSERT_EQ(orderCards()->currentCard(), filedCard);
    QTest::keyClick(orderCards(), Qt::Key_Return);
    QTest::qWait(20);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("orderEditDialog"));
    ASSERT_TRUE(form && form->isVisible());
    auto* error = form->findChild<QLabel*>(QStringLiteral("errorLabel"));
    EXPECT_TRUE(error->isVisible());  // said as the form opens
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("締め日（2026年11月30日）")));
    // Saving anyway has to be refused as well: the warning at opening does not close the form or
    // block the button.
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("締め日（2026年11月30日）以前の記録は")))
        << error->text().toStdString();
    EXPECT_TRUE(form->isVisible());
    Q_EMIT form->closeRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));
    // A delete of a filed order is refused at once: no question first.
    const std::size_t questions = t.dialogs().messageRequests().size();
    orderCards()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(orderCards(), filedCard == 0 ? Qt::Key_Home : Qt::Key_End);
    QTest::keyClick(orderCards(), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "注文の削除に失敗しました"; }, 5000));
    EXPECT_TRUE(context().toasts.history().back().description.startsWith(QStringLiteral("締め日")));
    // The count taken before is unchanged, so the refusal came without asking, and the toast gives
    // the closing day as the reason.
    EXPECT_EQ(t.dialogs().messageRequests().size(), questions);
    EXPECT_EQ(context().data.data().orders.size(), 2u);

    // Moving it back asks twice; a no to the second leaves it.
    go("yearEnd");
    t.dialogs().setNextAnswer(true);
    // Answers are used in the order in which they were queued: yes to the first question, no to
    // the second.
    t.dialogs().setNextAnswer(false);
    click("reopenBooks");
    QTest::qWait(50);
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("申告を終えた年度の記録を変えると、申告した金額と合わなくなります。"
                             "\n\n本当に締め日を解除しますか？"));
    // Still the old day, although the first of the two questions was answered with yes.
    EXPECT_TRUE(text("closedThrough").startsWith(QStringLiteral("締め日: 2026年11月30日")));
    t.dialogs().setNextAnswer(true);
    t.dialogs().setNextAnswer(true);
    click("reopenBooks");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "締め日を解除しました"; }, 5000));
    const auto requests = t.dialogs().messageRequests();
    // The last two requests belong to this run. The first of them says how many records would open
    // up again, and the second is the plain warning.
    EXPECT_TRUE(requests[requests.size() - 2].message.contains(QStringLiteral("・注文 1件")));
    EXPECT_EQ(text("closedThrough"),
              QStringLiteral("締め日はありません。どの記録も変更できます。"));
    // Opened for the rest of the test, to compare what is stored with what the page says.
    db::Db db(t.bridge());
    EXPECT_EQ(db::closedThrough(db), "");

    // An earlier day is a move back too: asked twice, and a no to the second leaves it.
    typeDate(find<QWidget>(QStringLiteral("closingDay")), QStringLiteral("2026-11-30"));
    // One answer is enough here: setting a day where there is none locks more and frees nothing.
    t.dialogs().setNextAnswer(true);
    click("closeBooks");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "締め日を2026年11月30日にしました"; }, 5000));
    typeDate(find<QWidget>(QStringLiteral("closingDay")), QStringLiteral("2026-10-31"));
    const std::size_t askedBefore = t.dialogs().messageRequests().size();
    t.dialogs().setNextAnswer(true);
    t.dialogs().setNextAnswer(false);
    click("closeBooks");
    QTest::qWait(50);
    // Two further questions, so going from 30 November back to 31 October is handled as a
    // reopening and not as a plain change.
    ASSERT_EQ(t.dialogs().messageRequests().size(), askedBefore + 2);
    EXPECT_TRUE(t.dialogs().messageRequests()[askedBefore].message.startsWith(
        QStringLiteral("締め日を2026年11月30日から2026年10月31日に戻します。")));
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("申告を終えた年度の記録を変えると、申告した金額と合わなくなります。"
                             "\n\n本当に締め日を戻しますか？"));
    // The second no left the stored day alone, not just the text on the page.
    EXPECT_EQ(db::closedThrough(db), "2026-11-30");
    t.dialogs().setNextAnswer(true);
    t.dialogs().setNextAnswer(true);
    click("closeBooks");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "締め日を2026年10月31日にしました"; }, 5000));
    EXPECT_EQ(db::closedThrough(db), "2026-10-31");
}

// The closing stock sorts its names as people count: 商品 2 before 商品 10.
TEST_F(Reporting, TheClosingStockSortsNamesInNaturalOrder) {
    {
        db::Db db(t.bridge());
        // Created out of order. Sorted as plain text they would come as 1, 10, 100, 2, since "10"
        // stands before "2" character by character.
        for (const char* name : {"商品 10", "商品 2", "商品 100", "商品 1"}) {
            const RecordId id = db::createProduct(db, {.name = name, .price = 100});
            db::replaceCostItems(db, id, {{"本体", 50}});
            // A product without stock has no row in the table: the shirt and the cap of SetUp have
            // none, so these four are the whole list.
            db::createInventoryEntry(db,
                                     {.productId = id, .entryDate = "2026-03-01", .quantity = 1});
        }
    }
    start();
    go("yearEnd");
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    year->setCurrentIndex(year->findData(2026));
    auto* table = find<QTableWidget>(QStringLiteral("closingStockTable"));
    // The wheel over the table, which has nothing more to show, scrolls the page.
    root->resize(1024, 700);
    QTest::qWait(30);
    QScrollArea* page = nullptr;
    for (QWidget* w = table->parentWidget(); w && !page; w = w->parentWidget())
        page = qobject_cast<QScrollArea*>(w);
    ASSERT_TRUE(page);
    // The page must have something to scroll in the first place, otherwise the check after the
    // wheel could not succeed.
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
    const QPoint at = table->viewport()->rect().center();
    // One notch downwards, as −120 is a standard wheel step turned towards the user. It is sent to
    // the table's viewport, where the pointer would be, and must travel on to the page.
    QWheelEvent wheel(at, table->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &wheel);
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    // Sorted by the table's own items, so it is their comparison that is tested and not the order
    // in which the page filled them in.
    table->sortItems(0, Qt::AscendingOrder);
    QStringList names;
    for (int r = 0; r < table->rowCount(); ++r) names << table->item(r, 0)->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("商品 1"), QStringLiteral("商品 2"),
                                  QStringLiteral("商品 10"), QStringLiteral("商品 100")}));
}

// Stock that came in without a recorded purchase makes the cost of sales negative: the
// page says so instead of showing the figure as if it were sound.
TEST_F(Reporting, ANegativeCostOfSalesIsFlagged) {
    {
        db::Db db(t.bridge());
        db::replaceCostItems(db, tee, {{"本体", 1000}});
        // Ten pieces come in, and no lot or other purchase stands against them.
        db::createInventoryEntry(db, {.productId = tee,
                                      .entryDate = "2025-06-01",
                                      .type = StockMovement::In,
                                      .quantity = 10});
    }
    start();
    go("yearEnd");
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    year->setCurrentIndex(year->findData(2025));
    QTest::qWait(20);
    // Opening stock 0 plus purchases 0 less a closing stock of 10 × 1,000 gives −10,000.
    EXPECT_EQ(stat("costOfSales"), QStringLiteral("-¥10,000"));
    auto* tile = find<QWidget>(QStringLiteral("costOfSales"));
    QLabel* why = nullptr;
    // The explanation is found by its text, as it is one of several labels on the tile.
    for (QLabel* label : tile->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("仕入の記録より在庫が増えています")) why = label;
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(text("closingStockNote").contains(QStringLiteral("売上原価がマイナスです")));
}

// The year-end page on the worked example: 12 pieces for ¥12,000, 11 sold, one left.
TEST_F(Reporting, TheYearEndPageValuesTheClosingStockAndTheCostOfSales) {
    // Eleven of the twelve pieces are sold, so one is left at 12,000 / 12 = 1,000.
    order("#1", "2026-05-10", {{tee, "", 11, 3000}});
    RecordId sticker = 0;
    {
        db::Db db(t.bridge());
        // The lot records the cost and the stock entry below records the pieces; the test writes
        // both, so that what was bought and what is on the shelf agree.
        db::createBatch(db, {.productId = tee,
                             .batchName = "初回",
                             .quantity = 12,
                             .costItems = {{"製造", 12000}},
                             .producedOn = "2026-03-01"});
        db::createInventoryEntry(db, {.productId = tee,
                                      .entryDate = "2026-03-01",
                                      .type = StockMovement::In,
                                      .quantity = 12});
        sticker = db::createProduct(db, {.name = "ステッカー", .price = 300});
        // Five pieces of a product without any cost. They must be listed with a value of 0 and a
        // mark, and not be left out.
        db::createInventoryEntry(db, {.productId = sticker,
                                      .entryDate = "2026-04-01",
                                      .type = StockMovement::In,
                                      .quantity = 5});
        db::createExpense(db, {.expenseDate = "2026-06-01", .amount = 1500, .categoryId = 7});
        // A category the statement knows no line for, which the later part of the test gives one.
        const RecordId fair = db::createExpenseCategory(db, {.name = "イベント出店料"});
        db::createExpense(db, {.expenseDate = "2026-07-01", .amount = 8000, .categoryId = fair});
    }
    start();
    go("yearEnd");
    EXPECT_EQ(stat("openingStock"), QStringLiteral("¥0"));
    EXPECT_EQ(stat("purchases"), QStringLiteral("¥12,000"));
    EXPECT_EQ(stat("closingStock"), QStringLiteral("¥1,000"));
    // Opening stock plus purchases less closing stock: 0 + 12,000 − 1,000.
    EXPECT_EQ(stat("costOfSales"), QStringLiteral("¥11,000"));
    // The lot names no payment: said, so a payment recorded apart can be tied to it.
    EXPECT_TRUE(text("purchaseTies")
                    .startsWith(QStringLiteral(
                        "支払いの記録がないロット 1件（Tシャツ ・ 初回 ¥12,000）。")))
        << text("purchaseTies").toStdString();
    auto* table = find<QTableWidget>(QStringLiteral("closingStockTable"));
    ASSERT_EQ(table->rowCount(), 2);
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 0)->text() + QStringLiteral(" ") + table->item(r, 3)->text();
    EXPECT_TRUE(rows.contains(QStringLiteral("Tシャツ ¥1,000")))
        << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("ステッカー（原価未設定） ¥0")))
        << rows.join(QLatin1Char('|')).toStdString();
    // Sorted by value at a click on its header.
    table->sortItems(3, Qt::DescendingOrder);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Tシャツ"));
    auto* lines = find<QTableWidget>(QStringLiteral("statementLines"));
    // 11 × 3,000 of sales.
    EXPECT_EQ(lines->item(0, 1)->text(), QStringLiteral("¥33,000"));  // 売上(収入)金額
    EXPECT_EQ(lines->item(6, 1)->text(), QStringLiteral("¥11,000"));  // 差引原価
    screenshot(root.get(), QStringLiteral("year-end-") + QString::fromStdString(theme));

    // The method is saved for every device.
    auto* method = find<QComboBox>(QStringLiteral("valuationMethod"));
    method->setCurrentIndex(1);
    // Changing the index in code does not send activated(), which is for the user's own choice, so
    // the test sends it itself.
    Q_EMIT method->activated(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "評価方法を保存しました"; }, 5000));
    EXPECT_EQ(context().data.data().sharedSettings.at("stock_valuation_method"), "average");
    // There is one lot, so its average price is the same 1,000 and the figure stays.
    EXPECT_EQ(stat("closingStock"), QStringLiteral("¥1,000"));

    // A category of the owner's own counts under 雑費 until it is given a line.
    const auto lineAmount = [&](const QString& name) {
        // Finds a line by its name, and looks the table up on each call, so the helper can be used
        // again after the statement has changed.
        auto* statement = find<QTableWidget>(QStringLiteral("statementLines"));
        for (int r = 0; r < statement->rowCount(); ++r)
            if (statement->item(r, 0)->text() == name) return statement->item(r, 1)->text();
        return QStringLiteral("(none)");
    };
    EXPECT_EQ(lineAmount(QStringLiteral("荷造運賃")), QStringLiteral("¥1,500"));
    EXPECT_EQ(lineAmount(QStringLiteral("雑費")), QStringLiteral("¥8,000"));
    EXPECT_TRUE(text("unmappedCategories").contains(QStringLiteral("イベント出店料")));
    // The category's line: a click on its cell offers the lines, a pick keeps one.
    auto* choices = find<QTableWidget>(QStringLiteral("statementLineChoices"));
    ASSERT_TRUE(choices);
    QTableWidgetItem* fair = nullptr;
    for (int r = 0; r < choices->rowCount(); ++r)
        for (int c = 0; c < choices->columnCount(); ++c)
            if (choices->item(r, c) &&
                choices->item(r, c)->text() == QStringLiteral("イベント出店料"))
                fair = choices->item(r, c + 1);
    ASSERT_TRUE(fair);
    EXPECT_EQ(fair->text(), QStringLiteral("（未設定・雑費）  ▾"));
    const QRect cell = choices->visualItemRect(fair);
    QTest::mouseClick(choices->viewport(), Qt::LeftButton, {}, cell.center());
    auto* editor = choices->findChild<QComboBox*>(QStringLiteral("statementLineEditor"));
    ASSERT_TRUE(editor);
    editor->setCurrentIndex(editor->findData(QStringLiteral("地代家賃")));
    // Sent by hand for the same reason as with the valuation method: setting the index alone
    // doesn't count as a pick.
    Q_EMIT editor->activated(editor->currentIndex());
    EXPECT_EQ(fair->text(), QStringLiteral("地代家賃  ▾"));
    click("saveStatementLines");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "科目を保存しました"; }, 5000));
    RecordId fairId = 0;
    for (const ExpenseCategory& c : context().data.data().categories)
        if (c.name == "イベント出店料") fairId = c.id;
    // Kept by the category's id: a rename moves nothing.
    EXPECT_EQ(context().data.data().sharedSettings.at("statement_expense_lines"),
              R"({")" + std::to_string(fairId) + R"(":"地代家賃"})");
    // The 8,000 has moved from the catch-all line to the chosen one, and the notice about
    // categories without a line goes away with it.
    EXPECT_EQ(lineAmount(QStringLiteral("地代家賃")), QStringLiteral("¥8,000"));
    EXPECT_EQ(lineAmount(QStringLiteral("雑費")), QStringLiteral("¥0"));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("unmappedCategories"))->isVisible());
    db::updateExpenseCategory(context().db, fairId, {.name = "デザフェス出店料"});
    // Reads just the expense side again. The choice has to hold under the new name, so the same
    // two amounts are expected.
    QCoro::waitFor(context().data.refreshExpenses());
    QTest::qWait(20);
    EXPECT_EQ(lineAmount(QStringLiteral("地代家賃")), QStringLiteral("¥8,000"));
    EXPECT_EQ(lineAmount(QStringLiteral("雑費")), QStringLiteral("¥0"));
    screenshot(find<QWidget>(QStringLiteral("yearEndPage")),
               QStringLiteral("year-end-page-") + QString::fromStdString(theme));
    // The smallest window: the page fits its width.
    root->resize(1024, 700);
    QTest::qWait(50);
    EXPECT_EQ(find<QScrollArea>(QStringLiteral("pageScroll"))->horizontalScrollBar()->maximum(), 0);
    screenshot(root.get(), QStringLiteral("year-end-small-") + QString::fromStdString(theme));
    // Back to a larger window after the check of the narrow one.
    root->resize(1280, 820);

    // The page as a workbook: what it shows, read back.
    const QString out = QDir(t.root()).filePath(QStringLiteral("決算2026.xlsx"));
    t.dialogs().setNextSave(out);
    click("yearEndExcel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 5000));
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath,
              QStringLiteral("KORVELA-year-end-2026.xlsx"));
    QProcess python;
    // Reads the workbook with openpyxl, independently of the code that wrote it. Cells 10 and 11
    // of a row count from 0, so they are columns K and L: the line's name and its amount.
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\n"
                        "b = openpyxl.load_workbook(sys.argv[1])\n"
                        "y = b['Year End']\n"
                        "print(y['C4'].value, y['C5'].value, y['A8'].value, y['D8'].value,"
                        " [r[11].value for r in y.iter_rows() if r[10].value == '地代家賃'])"),
         out});
    ASSERT_TRUE(python.waitForFinished(30000));
    // The closing stock, the cost of sales, the first stock row's name and value, and the rent
    // line, just as on the page.
    EXPECT_EQ(python.readAllStandardOutput().toStdString(), "1000 11000 Tシャツ 1000 [8000]\n")
        << python.readAllStandardError().toStdString();
    if (const QString folder = qEnvironmentVariable("KORVELA_SCREENSHOTS"); !folder.isEmpty())
        QFile::copy(out, folder + QStringLiteral("/year-end.xlsx"));  // to look at

    // And as a PDF in the report's style, with the report's faces installed.
    const QString faces = QDir(t.paths().resource).filePath(QStringLiteral("fonts"));
    // The folder has to exist before the links to the font files can be made in it.
    QDir().mkpath(faces);
    for (const char* face : {"NotoSansCJKjp-Regular.otf", "NotoSansCJKjp-Bold.otf"})
        ASSERT_TRUE(
            QFile::link(QStringLiteral(KORVELA_FONT_RESOURCES "/fonts/") + QLatin1String(face),
                        faces + QStringLiteral("/") + QLatin1String(face)));
    const QString pdf = QDir(t.root()).filePath(QStringLiteral("決算2026.pdf"));
    t.dialogs().setNextSave(pdf);
    click("yearEndPdf");
    // The file may exist before anything has been written to it, so its size is awaited as well.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(pdf) && QFileInfo(pdf).size() > 0; }, 10000));
    // This local process hides the fixture's text() helper for the rest of the test.
    QProcess text;
    // The final "-" sends the text to standard output, from where it is read below.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString read = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* expected :
         {"決算 2026年", "期末商品棚卸高", "¥11,000", "期末の在庫", "Tシャツ", "原価未設定",
          "青色申告決算書（損益計算書）", "地代家賃", "¥8,000"})
        EXPECT_TRUE(read.contains(QString::fromUtf8(expected))) << expected;
    if (const QString shots = qEnvironmentVariable("KORVELA_SCREENSHOTS"); !shots.isEmpty())
        QFile::copy(pdf, shots + QStringLiteral("/year-end.pdf"));
}

// The journal export: a file in the chosen format, then the register stops a second export
// of the same days to that product and offers only the days not yet exported.
TEST_F(Reporting, TheJournalRegisterOffersOnlyDaysNotYetExported) {
    // Follows one register through seven attempts: a reversed range, a first half-year, a day in
    // the future, an overlap, late changes, nothing new, and another format. Each step starts from
    // the dates and records the step before has left.
    order("#1", "2026-03-10", {{tee, "", 2, 3000}}, 0, 500, 100);
    order("#2", "2026-08-10", {{cap, "", 1, 5000}});
    order("#3", "2026-09-10", {{cap, "", 1, 5000}}, 0, 0, 0, OrderStatus::Pending);
    start();
    go("yearEnd");
    click("yearEndJournal");
    auto* dialog = findAnywhere<shell::Modal>(QStringLiteral("journalExportDialog"));
    ASSERT_TRUE(dialog && dialog->isVisible());
    const auto field = [&](const char* name) {
        return dialog->findChild<QWidget*>(QString::fromLatin1(name));
    };
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("journalRegister"));
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
    EXPECT_EQ(screens::dateText(static_cast<screens::DateField*>(field("journalStart"))),
              "2026-01-01");
    // The year runs on past today: it is offered up to today.
    EXPECT_EQ(screens::dateText(static_cast<screens::DateField*>(field("journalEnd"))),
              "2026-12-14");
    // Hidden as long as it has no rows.
    EXPECT_FALSE(table->isVisible());  // nothing exported yet
    screenshot(dialog, QStringLiteral("journal-export-empty"));

    // Queues the save path, presses the button and waits until there is either a new toast or an
    // error. The toasts are counted because two exports in a row end with the same words.
    const auto exportTo = [&](const QString& name) {
        const QString path = QDir(t.root()).filePath(name);
        t.dialogs().setNextSave(path);
        const std::size_t toasts = context().toasts.history().size();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportJournal")),
                          Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return context().toasts.history().size() > toasts || error->isVisible(); },
            5000));
        return path;
    };

    // A range that ends before it starts is refused before anything is read or written.
    typeDate(field("journalStart"), QStringLiteral("2026-07-01"));
    typeDate(field("journalEnd"), QStringLiteral("2026-06-30"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportJournal")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 2000));
    EXPECT_EQ(error->text(), QStringLiteral("終了日は開始日以降にしてください"));
    // The save dialog was not reached, so the range was checked first.
    EXPECT_TRUE(t.dialogs().saveRequests().isEmpty());
    // The end is still 30 June, so the range is now the first half of the year and holds #1 alone.
    typeDate(field("journalStart"), QStringLiteral("2026-01-01"));
    const QString first = exportTo(QStringLiteral("first.csv"));
    ASSERT_EQ(lastToast(), "仕訳を書き出しました");
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath,
              QStringLiteral("journal-yayoi-2026-01-01-2026-06-30.csv"));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is in the Japanese code page with CR and LF at the line ends. The last line end
    // would give an empty piece, which is skipped before counting.
    EXPECT_EQ(QStringDecoder("cp932")
                  .decode(file.readAll())
                  .
                  operator QString()
                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                  .size(),
              2);  // the sale of #1 and its fee: two lines of one slip
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 1; }, 2000));
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("2026年1月1日〜2026年6月30日"));

    // A day still to come is refused: its sales would never be exported.
    typeDate(field("journalStart"), QStringLiteral("2026-04-01"));
    typeDate(field("journalEnd"), QStringLiteral("2026-12-31"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportJournal")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 2000));
    EXPECT_EQ(error->text(), QStringLiteral("終了日は今日以前にしてください（まだ来ていない日は"
                                            "書き出せません）"));
    // Overlapping: the days exported before hold nothing new, so only the rest is written,
    // without a question.
    typeDate(field("journalEnd"), QStringLiteral("2026-12-14"));
    // Lets #3 in, which is still pending; without this the export would hold #2 alone.
    dialog->findChild<QCheckBox*>(QStringLiteral("includePending"))->setChecked(true);
    const auto asked = t.dialogs().messageRequests().size();
    exportTo(QStringLiteral("second.csv"));
    ASSERT_EQ(lastToast(), "仕訳を書き出しました");
    // The part from April to June has been exported already, but nothing in it is new or changed,
    // so there is nothing to ask about.
    EXPECT_EQ(t.dialogs().messageRequests().size(), asked);
    EXPECT_EQ(t.dialogs().saveRequests().back().defaultPath,
              QStringLiteral("journal-yayoi-2026-04-01-2026-12-14.csv"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2; }, 2000));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("2件"));  // #2, and #3 as pending

    // After the export: an expense on an exported day, and #1's price corrected. The next
    // export says so and carries them: the expense, #1 taken back and written again.
    {
        db::Db db(t.bridge());
        // 15 March lies within the first export, so this record comes too late for it.
        db::createExpense(db, {.expenseDate = "2026-03-15", .amount = 1200, .categoryId = 7});
        // Written past the application's own functions: the order keeps its id and date while its
        // amount goes from 6,000 to 6,600.
        db.exec(
            "UPDATE order_items SET unit_price = 3300 WHERE order_id IN"
            " (SELECT id FROM orders WHERE order_number = '#1')");
    }
    // Both lists are read again, as the export works from the books in memory.
    QCoro::waitFor(context().data.refreshExpenses());
    QCoro::waitFor(context().data.refreshSales());
    typeDate(field("journalStart"), QStringLiteral("2026-01-01"));
    // The export asks before it sends anything belonging to days already exported.
    t.dialogs().setNextAnswer(true);
    const QString third = exportTo(QStringLiteral("third.csv"));
    ASSERT_EQ(lastToast(), "仕訳を書き出しました");
    const QString question = t.dialogs().messageRequests().back().message;
    EXPECT_TRUE(question.contains(QStringLiteral("書き出し後に追加 1件・変更 1件・削除 0件")))
        << question.toStdString();
    QFile late(third);
    ASSERT_TRUE(late.open(QIODevice::ReadOnly));
    const QString lateText = QStringDecoder("cp932").decode(late.readAll());
    // The change travels as two entries, one that cancels what was written and one with the
    // corrected amount, each naming the day of the entry it refers to.
    EXPECT_TRUE(lateText.contains(QStringLiteral("取消 2026-03-10の仕訳")))
        << lateText.toStdString();
    EXPECT_TRUE(lateText.contains(QStringLiteral("訂正 2026-03-10の仕訳")))
        << lateText.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 3; }, 2000));
    // The expense's form says it is exported and how a change will travel.
    {
        // Closing hides the export dialog, so the pointer stays good and the same dialog is opened
        // again at the end of this block.
        Q_EMIT dialog->closeRequested();
        go("expenses");
        auto* view = find<QTableView>(QStringLiteral("expenseTable"));
        ASSERT_TRUE(view && view->model()->rowCount() == 1);
        view->setFocus();
        view->selectRow(0);
        // Return on the selected row opens the expense, as a user would do from the keyboard.
        QTest::keyClick(view, Qt::Key_Return);
        auto* form = findAnywhere<shell::Modal>(QStringLiteral("expenseForm"));
        ASSERT_TRUE(form && form->isVisible());
        auto* note = form->findChild<QLabel*>(QStringLiteral("exportedNote"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 2000));
        EXPECT_TRUE(note->text().startsWith(QStringLiteral("仕訳を書き出し済み: 弥生会計（")))
            << note->text().toStdString();
        Q_EMIT form->closeRequested();
        go("yearEnd");
        click("yearEndJournal");
        ASSERT_TRUE(dialog->isVisible());
    }

    // The whole year again: nothing new, refused, nothing saved.
    const auto saves = t.dialogs().saveRequests().size();
    exportTo(QStringLiteral("fourth.csv"));
    EXPECT_TRUE(error->isVisible()) << t.dialogs().messageRequests().back().message.toStdString();
    EXPECT_TRUE(
        error->text().startsWith(QStringLiteral("この期間は弥生会計にすべて書き出し済みです")))
        << error->text().toStdString();
    // No further save request: the refusal comes before a file name is asked for.
    EXPECT_EQ(t.dialogs().saveRequests().size(), saves);

    // Another product has its own register: freee takes the whole year without a question.
    auto* format = dialog->findChild<QComboBox*>(QStringLiteral("journalFormat"));
    // From here on the other register applies. It is empty, so the late expense and the corrected
    // order go out as ordinary entries.
    format->setCurrentIndex(format->findData(QStringLiteral("freee")));
    const auto questions = t.dialogs().messageRequests().size();
    exportTo(QStringLiteral("freee.csv"));
    EXPECT_EQ(lastToast(), "仕訳を書き出しました");
    EXPECT_EQ(t.dialogs().messageRequests().size(), questions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 4; }, 2000));
    screenshot(dialog, QStringLiteral("journal-export-register"));

    // The register is synced, record by record too, and a record can be removed.
    {
        db::Db db(t.bridge());
        // One row for each of the four exports that were written; the refused attempts left none.
        EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE entity_table ="
                            " 'journal_exports'")[0]["n"],
                  4);
        EXPECT_GT(db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE entity_table ="
                            " 'journal_written'")[0]["n"],
                  0);
    }
    t.dialogs().setNextAnswer(true);
    // Column 4 of each row holds the button that removes that record.
    QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(0, 4)), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 3; }, 2000));

    // Reachable from the reports page too, with its period; "all dates" is the books' span.
    Q_EMIT dialog->closeRequested();
    go("reports");
    click("preset_all");
    click("reportJournal");
    EXPECT_TRUE(dialog->isVisible());
    // The first date is that of the earliest record, order #1, and not an open start.
    EXPECT_EQ(screens::dateText(static_cast<screens::DateField*>(field("journalStart"))),
              "2026-03-10");
    EXPECT_EQ(screens::dateText(static_cast<screens::DateField*>(field("journalEnd"))),
              domain::todayIso(context().clock));
}

// The accounts card: an account typed into the table is what the next export writes.
TEST_F(Reporting, TheJournalAccountsCardSavesWhatIsTyped) {
    // Sales of 3,000 and shipping income of 500, which the export puts on two separate accounts.
    order("#1", "2026-03-10", {{tee, "", 1, 3000}}, 0, 500);
    start();
    go("settings");
    auto* table = find<QTableWidget>(QStringLiteral("journalAccounts"));
    ASSERT_TRUE(table);
    // Returns -1 when no row has the label. The label may stand in more than one group; the first
    // one wins.
    const auto rowOf = [&](const QString& label) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 1)->text() == label) return r;
        return -1;
    };
    const auto type = [&](int row, const QString& account) {
        table->setFocus();
        table->setCurrentCell(row, 2);
        // F2 opens the cell's editor and gives it the focus, which is how the editor is found on
        // the next line.
        QTest::keyClick(table, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor);
        editor->selectAll();
        // Japanese arrives as an input method's commit.
        QInputMethodEvent commit;
        commit.setCommitString(account);
        QApplication::sendEvent(editor, &commit);
        // Return hands the text from the editor to the cell; until then the table still has the
        // old account.
        QTest::keyClick(editor, Qt::Key_Return);
    };
    const int shipping = rowOf(QStringLiteral("送料収入"));
    ASSERT_GE(shipping, 0);
    EXPECT_EQ(table->item(shipping, 2)->text(), QStringLiteral("売上高"));
    type(shipping, QStringLiteral("雑収入"));
    // A category keeps an account of its own only where it is not what it gets anyway.
    type(rowOf(QStringLiteral("撮影")), QStringLiteral("外注費"));
    // The same account as this category gets by default, so it must not be stored. The comparison
    // below expects the other category alone.
    type(rowOf(QStringLiteral("広告")), QStringLiteral("広告宣伝費"));
    // freee's own 口座 for a method, empty until named.
    int wallet = -1;
    // Both columns are compared, as a payment method's name alone might also stand in another
    // group.
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == QStringLiteral("freeeの口座") &&
            table->item(r, 1)->text() == QStringLiteral("銀行振込"))
            wallet = r;
    ASSERT_GE(wallet, 0);
    EXPECT_TRUE(table->item(wallet, 2)->text().isEmpty());
    type(wallet, QStringLiteral("三井住友銀行"));
    screenshot(find<QWidget>(QStringLiteral("journalAccountsCard")),
               QStringLiteral("journal-accounts-") + QString::fromStdString(theme));
    click("saveJournalAccounts");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "勘定科目を保存しました"; }, 5000));
    // Read back through the same function that serves the export, so the test also covers how the
    // settings are stored.
    const domain::JournalAccounts accounts =
        db::journalAccounts(context().data.data().sharedSettings);
    EXPECT_EQ(accounts.shipping, "雑収入");
    EXPECT_EQ(accounts.sales, "売上高");
    EXPECT_EQ(accounts.categories, (std::map<std::string, std::string>{{"撮影", "外注費"}}));
    EXPECT_EQ(accounts.freeeWallets,
              (std::map<std::string, std::string>{{"銀行振込", "三井住友銀行"}}));
    const auto entries =
        domain::journalEntries(context().data.data(), {domain::ALL_DATES}, accounts, {}, false);
    ASSERT_EQ(entries.size(), 1u);
    // The shipping income goes to the account just typed in, while the sale stays on the default
    // one.
    EXPECT_EQ(entries[0].credit,
              (std::vector<domain::JournalLine>{{"売上高", 3000}, {"雑収入", 500}}));
}

class ReportingDark : public Reporting {
protected:
    // Set in the constructor because start() hands the theme to the window, and the tests call
    // that themselves.
    ReportingDark() { theme = "dark"; }
};

// Mostly makes pictures for looking at. The records are chosen so that the pages have something on
// them: two sales, expenses, a draw, and lots with and without a payment.
TEST_F(ReportingDark, PagesInTheDarkLook) {
    order("#1", "2026-12-04", {{cap, "", 1, 5000}});
    order("#2", "2026-11-04", {{tee, "", 3, 3000}}, 300, 500, 120);
    {
        db::Db db(t.bridge());
        db::createExpense(db, {.expenseDate = "2026-12-02", .amount = 1200, .categoryId = 7});
        db::createExpense(db, {.expenseDate = "2026-11-02", .amount = 3300, .categoryId = 10});
        db::createDraw(db, {.drawDate = "2026-12-01", .kind = "draw", .amount = 5000});
        // A lot with its payment, and one without: the year end asks to tie the second.
        const RecordId lot = db::createBatch(db, {.productId = tee,
                                                  .batchName = "初回",
                                                  .quantity = 10,
                                                  .costItems = {{"製造", 10000}},
                                                  .producedOn = "2026-10-01"});
        // Tied to the lot by its id, so the product page can name this payment under the lot.
        db::createExpense(db, {.expenseDate = "2026-10-05",
                               .amount = 10000,
                               .categoryId = 1,
                               .payee = "工場",
                               .productId = tee,
                               .batchId = lot});
        db::createBatch(db, {.productId = cap,
                             .batchName = "追加",
                             .quantity = 5,
                             .costItems = {{"製造", 9000}},
                             .producedOn = "2026-11-20"});
    }
    start();
    for (const char* page : {"dashboard", "sales", "reports", "draws", "yearEnd"}) {
        go(page);
        screenshot(root.get(), QString::fromLatin1(page) + QStringLiteral("-dark"));
    }
    // The smallest window: nothing cut off, the pages scroll.
    root->resize(1024, 700);
    for (const char* page : {"dashboard", "orders", "reports", "draws", "yearEnd"}) {
        go(page);
        screenshot(root.get(), QString::fromLatin1(page) + QStringLiteral("-small-dark"));
    }
    context().app.openProduct(tee);
    QTest::qWait(30);
    EXPECT_TRUE(
        text("lotPayments").startsWith(QStringLiteral("支払い ¥10,000（2026年10月5日・工場）")));
    click("addLot");
    QTest::qWait(30);
    screenshotWindow(QStringLiteral("lot-dialog-small-dark"));
    // Sent to whatever has the focus, which after opening the lot dialog lies within it, so Escape
    // closes the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The whole dashboard, below the fold too.
    go("dashboard");
    screenshot(root->findChild<QWidget*>(QStringLiteral("dashboardPage")),
               QStringLiteral("dashboard-page-dark"));
    go("dashboard");
    EXPECT_EQ(text("drawTotal"), QStringLiteral("¥5,000"));
    // A draw is recorded but no monthly plan, so there is no gap to work out and the card says
    // that none is set.
    EXPECT_EQ(text("drawPlanGap"), QStringLiteral("未設定"));
}

// Closing 2025 on the page files what it shows: a cost raised afterwards moves none of
// 2025's figures, the open year opens with the filed stock, and the cost editor says so.
TEST_F(Reporting, ClosingAYearFilesItsFiguresSoALaterCostEditMovesNothingOfIt) {
    // Five shirts come in during March 2025, two are sold that year and one the next. At 1,000 a
    // piece the closing stock of 2025 is 3 × 1,000.
    order("#1", "2025-11-10", {{tee, "", 2, 3000}});
    order("#2", "2026-02-10", {{tee, "", 1, 3000}});
    {
        db::Db db(t.bridge());
        db::createInventoryEntry(db, {.productId = tee, .entryDate = "2025-03-01", .quantity = 5});
    }
    start();
    go("yearEnd");
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    year->setCurrentIndex(year->findData(2025));
    QTest::qWait(20);
    EXPECT_EQ(stat("closingStock"), QStringLiteral("¥3,000"));
    // One yes is enough, as there is no earlier closing day that would be moved back.
    t.dialogs().setNextAnswer(true);
    click("closeBooks");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "締め日を2025年12月31日にしました"; }, 5000));

    {
        db::Db db(t.bridge());
        // Raised from 1,000 to 1,500 after the closing. Any figure of 2025 that still looks at the
        // present cost would go up by half.
        db::replaceCostItems(db, tee, {{"本体", 1500}});
    }
    QCoro::waitFor(context().data.refreshProducts());
    const domain::DataSnapshot& data = context().data.data();
    // Two pieces at the filed cost in the closed year, and below one piece at the new cost in the
    // open one.
    EXPECT_EQ(domain::periodStats(data, domain::fiscalYearOf(1, 2025)).cogs, 2 * 1000);
    EXPECT_EQ(domain::periodStats(data, domain::fiscalYearOf(1, 2026)).cogs, 1 * 1500);
    // Going to another year and back makes the page work 2025 out again, so that it can't just
    // show the figures from before the edit.
    year->setCurrentIndex(year->findData(2026));
    year->setCurrentIndex(year->findData(2025));
    QTest::qWait(20);
    EXPECT_EQ(stat("closingStock"), QStringLiteral("¥3,000"));
    EXPECT_TRUE(text("closingStockNote").startsWith(QStringLiteral("締め日に保存した値")));
    year->setCurrentIndex(year->findData(2026));
    QTest::qWait(20);
    // Taken from what was filed for 2025. Three pieces at the new cost would be 4,500.
    EXPECT_EQ(stat("openingStock"), QStringLiteral("¥3,000"));
    EXPECT_EQ(stat("closingStock"), QStringLiteral("¥3,000"));  // 2 left at today's ¥1,500

    context().app.openProduct(tee);
    QTest::qWait(20);
    auto* note = root->findChild<QLabel*>(QStringLiteral("filedCostNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
}

// With an April fiscal start the dashboard keeps April to March, but the year-end page, whose
// 決算書 a sole proprietor files for the calendar year, shows January to December and says so.
TEST_F(Reporting, TheYearEndIsTheCalendarYearWhateverTheFiscalStart) {
    // With an April start this sale would belong to the fiscal year before, and the year's total
    // would be 6,000 and not the 9,000 expected below.
    order("#1", "2026-02-10", {{tee, "", 1, 3000}});
    order("#2", "2026-05-10", {{tee, "", 2, 3000}});
    {
        db::Db db(t.bridge());
        SettingsPatch patch;
        patch.fiscalStartMonth = 4;
        db::saveSettings(db, patch);
    }
    start();
    go("yearEnd");
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    year->setCurrentIndex(year->findData(2026));
    QTest::qWait(20);
    EXPECT_EQ(year->currentText(), QStringLiteral("2026年"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("calendarYearNote"))->isVisible());
    EXPECT_TRUE(text("calendarYearNote").contains(QStringLiteral("4月")));
    auto* months = find<QTableWidget>(QStringLiteral("statementMonths"));
    ASSERT_TRUE(months);
    // The first row is January, although the settings say that the fiscal year starts in April.
    EXPECT_EQ(months->item(0, 0)->text(), QStringLiteral("1月"));
    EXPECT_EQ(months->item(13, 0)->text(), QStringLiteral("計"));
    // 3,000 from February and 6,000 from May.
    EXPECT_EQ(months->item(13, 1)->text(), QStringLiteral("¥9,000"));
}

// The orders' payment fees stand on the statement as 支払手数料; the owner names more of the
// form's blank lines and they are offered for the categories.
TEST_F(Reporting, FeesStandAsTheirOwnLineAndTheOwnerNamesTheFreeLines) {
    // A fee of 330 and no expense records, so the fee alone has to make up the total of the
    // expenses.
    order("#1", "2026-05-10", {{tee, "", 2, 3000}}, 0, 0, 330);
    start();
    go("yearEnd");
    auto* year = find<QComboBox>(QStringLiteral("yearEndYear"));
    year->setCurrentIndex(year->findData(2026));
    QTest::qWait(20);
    const auto lineAmount = [&](const QString& name) {
        auto* statement = find<QTableWidget>(QStringLiteral("statementLines"));
        for (int r = 0; r < statement->rowCount(); ++r)
            if (statement->item(r, 0)->text() == name) return statement->item(r, 1)->text();
        return QStringLiteral("(none)");
    };
    EXPECT_EQ(lineAmount(QStringLiteral("支払手数料")), QStringLiteral("¥330"));
    EXPECT_EQ(lineAmount(QStringLiteral("経費計")), QStringLiteral("¥330"));
    auto* free = find<QLineEdit>(QStringLiteral("statementFreeLines"));
    EXPECT_EQ(free->text(), QStringLiteral("支払手数料"));
    free->selectAll();
    // The names are typed with the Japanese comma between them and stored one to a line.
    typeText(free, QStringLiteral("支払手数料、研修費"));
    click("saveStatementLines");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "科目を保存しました"; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(context().data.data().sharedSettings.at("statement_free_lines"),
              "支払手数料\n研修費");
    // The new line is on the statement at once, with nothing assigned to it yet.
    EXPECT_EQ(lineAmount(QStringLiteral("研修費")), QStringLiteral("¥0"));
    auto* choices = find<QTableWidget>(QStringLiteral("statementLineChoices"));
    QTableWidgetItem* first = choices->item(0, 1);
    QTest::mouseClick(choices->viewport(), Qt::LeftButton, {},
                      choices->visualItemRect(first).center());
    auto* editor = choices->findChild<QComboBox*>(QStringLiteral("statementLineEditor"));
    ASSERT_TRUE(editor);
    // findData() gives -1 for an entry that isn't there, so 0 or more means that the new line is
    // on offer.
    EXPECT_GE(editor->findData(QStringLiteral("研修費")), 0);
}

// An export from before the register by record counts as having written the records of its
// days that existed when it was made; one added since is sent as late, once.
TEST_F(Reporting, AnOlderExportKeepsCountingForTheRecordsItCovered) {
    order("#1", "2026-03-10", {{tee, "", 1, 3000}});
    {
        db::Db db(t.bridge());
        // Puts an export into the register by hand, without any note of which records it wrote.
        // The code then has to go by its days and by when it was made.
        db.exec(
            "INSERT INTO journal_exports (id, format, range_start, range_end, entry_count,"
            " exported_at) VALUES (77, 'yayoi', '2026-01-01', '2026-06-30', 1, ?)",
            Json::array({db.nowIso()}));
        // Run while #1 is the only order, so just that one is dated before the export and counts
        // as covered by it.
        db.exec("UPDATE orders SET created_at = '2026-01-01T00:00:00.000Z'");
    }
    order("#2", "2026-04-10", {{cap, "", 1, 5000}});
    {
        db::Db db(t.bridge());
        // Far in the future, so that #2 is certainly younger than the export although its day lies
        // within the exported range.
        db.exec(
            "UPDATE orders SET created_at = '2099-01-01T00:00:00.000Z'"
            " WHERE order_number = '#2'");
    }
    start();
    go("yearEnd");
    click("yearEndJournal");
    auto* dialog = findAnywhere<shell::Modal>(QStringLiteral("journalExportDialog"));
    ASSERT_TRUE(dialog && dialog->isVisible());
    typeDate(dialog->findChild<QWidget*>(QStringLiteral("journalStart")),
             QStringLiteral("2026-01-01"));
    typeDate(dialog->findChild<QWidget*>(QStringLiteral("journalEnd")),
             QStringLiteral("2026-06-30"));
    const QString path = QDir(t.root()).filePath(QStringLiteral("late.csv"));
    t.dialogs().setNextSave(path);
    // A record on days already exported makes the export ask first; without a yes nothing would be
    // written.
    t.dialogs().setNextAnswer(true);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportJournal")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastToast() == "仕訳を書き出しました"; }, 5000));
    EXPECT_TRUE(t.dialogs().messageRequests().back().message.contains(
        QStringLiteral("書き出し後に追加 1件・変更 0件・削除 0件")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QStringDecoder("cp932").decode(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("#2")));
    // #1 counts as sent by the earlier export; writing it once more would enter the sale twice in
    // the accounts.
    EXPECT_FALSE(text.contains(QStringLiteral("#1")));
    // Both now stand in the register by record: the next export finds nothing.
    db::Db db(t.bridge());
    EXPECT_EQ(db::journalWritten(db, "yayoi").records.size(), 2u);
}

// Books closed before closing filed anything are filed as they stand when the app opens, so
// that a later cost edit moves nothing of the closed year there either.
TEST_F(Reporting, BooksClosedBeforeFilingAreFiledWhenTheAppOpens) {
    order("#1", "2025-11-10", {{tee, "", 2, 3000}});
    {
        db::Db db(t.bridge());
        // Stores the closing day alone, with none of the costs that closing on the page would have
        // filed along with it.
        db::setSharedSetting(db, db::BOOKS_CLOSED_KEY, "2025-12-31");
    }
    start();
    // The filing goes on after the window has opened, so it is awaited. The cost must not be
    // raised before it is done, or the raised cost would be the one filed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !context().data.data().filed.costs.empty(); }, 5000));
    EXPECT_EQ(context().data.data().filed.costs.back().through, "2025-12-31");
    {
        db::Db db(t.bridge());
        db::replaceCostItems(db, tee, {{"本体", 1500}});
    }
    QCoro::waitFor(context().data.refreshProducts());
    // The two pieces of 2025 stay at 1,000 each; at the new cost they would come to 3,000.
    EXPECT_EQ(domain::periodStats(context().data.data(), domain::fiscalYearOf(1, 2025)).cogs,
              2 * 1000);
}

}  // namespace
}  // namespace korvela::testing
