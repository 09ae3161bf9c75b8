/*
 * Checks product search, margins, break-even figures and form rules, then the product screens
 * built on them. The ProductFigures tests call plain functions on hand-made values and need no
 * window. The Products tests seed two products and an order, start the window and drive it through
 * clicks, typed text and file or message answers queued beforehand. Saves are followed by a wait,
 * since the dialog closes or the data snapshot changes a little later, and direct database writes
 * are followed by a refresh. The seeded prices and quantities carry through most of the expected
 * figures, so changing them changes those too.
 */
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "DateField.h"
#include "FormFields.h"
#include "Format.h"
#include "Modal.h"
#include "ProductFigures.h"
#include "ProductFormDialog.h"
#include "ProductGrid.h"
#include "ShellFixture.h"

namespace korvela::testing {
namespace {

// ---- plain figures -------------------------------------------------------------------

TEST(ProductFigures, SearchLooksAtSixFieldsInAnyCase) {
    // The fields are product ID, SKU, name, category, size and colour. The bag has no product ID,
    // which is why "p-00" finds only the other two. Spaces around the search text are ignored, and
    // an empty search returns the whole list in its original order.
    Product tee{.productId = "P-001", .sku = "KOR-TEE-001", .name = "Logo Tee", .size = "M"};
    Product cap{.productId = "P-002", .sku = "KOR-CAP-01", .name = "キャップ", .color = "Black"};
    Product bag{.sku = "BAG", .name = "トート", .category = "バッグ"};
    const std::vector<Product> all = {tee, cap, bag};
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"tee", {"Logo Tee"}},   {"  TEE ", {"Logo Tee"}},
        {"m", {"Logo Tee"}},  // its size
        {"black", {"キャップ"}}, {"p-00", {"Logo Tee", "キャップ"}},
        {"バッグ", {"トート"}},  {"", {"Logo Tee", "キャップ", "トート"}},
        {"nothing", {}},
    };
    // The search text is added to the failure message, as the line number is the same for all
    // cases.
    for (const auto& [search, names] : cases) {
        std::vector<std::string> shown;
        for (const Product* p : screens::filterProducts(all, search)) shown.push_back(p->name);
        EXPECT_EQ(shown, names) << search;
    }
}

// The margin is price less unit cost: 4000 − 1200 = 2800, which is 70% of 4000. At a price of 0
// there is nothing to divide by, so the percentage is 0 while the margin itself still shows the
// loss of 500. Empty attributes are skipped in the joined text, and 未分類 appears only when none is
// left: a size alone gives just "S".
TEST(ProductFigures, CardsShowTheListPriceMarginAndAttributes) {
    domain::DataSnapshot data;
    data.unitCosts = {{1, 1200}, {2, 500}};
    data.soldByProduct = {{1, 7}};
    const auto card = [&](Product p) { return screens::productCard(p, data); };
    const screens::ProductCard tee = card(
        {.id = 1, .name = "Tee", .category = "Tシャツ", .size = "M", .color = "黒", .price = 4000});
    EXPECT_EQ(tee.unitMargin, 2800);
    EXPECT_DOUBLE_EQ(tee.marginPct, 70);
    EXPECT_EQ(tee.sold, 7);
    EXPECT_EQ(tee.attributes, "Tシャツ ・ M ・ 黒");
    const screens::ProductCard free = card({.id = 2, .name = "Sticker", .price = 0});
    EXPECT_EQ(free.unitMargin, -500);
    EXPECT_EQ(free.marginPct, 0);
    EXPECT_EQ(free.attributes, "未分類");
    EXPECT_EQ(card({.id = 3, .size = "S"}).attributes, "S");
}

TEST(ProductFigures, TheDetailCountsWhatWasRealisedAndValuesStockAtCost) {
    // Listed at ¥3,000 with a unit cost of ¥1,000, but sold at ¥2,000: ¥1,000 a piece.
    domain::DataSnapshot data;
    // The list price and the selling price differ on purpose. Going by the list price, a piece
    // would earn ¥2,000, 10 pieces would cover the ¥20,000 and the 10 sold would already count as
    // reached, so the checks below would fail.
    Product tee;
    tee.id = 1;
    tee.name = "Tシャツ";
    tee.price = 3000;
    tee.breakEvenInitialCost = 20000;
    data.products = {tee};
    data.unitCosts = {{1, 1000}};
    Order o;
    o.id = 10;
    o.orderNumber = "#1";
    o.orderDate = "2026-12-01";
    o.status = OrderStatus::Paid;
    o.items = {{100, 10, 1, "", 10, 2000}};
    data.orders = {o};
    // The snapshot is filled by hand, so this count has to agree with the order's 10 pieces. With
    // 30 pieces in and 10 sold, 20 are left.
    data.soldByProduct = {{1, 10}};
    data.inventoryEntries = {{1, 1, "2026-11-01", StockMovement::In, 30, "", "", ""}};
    const auto d = screens::productDetail(data, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->profitPerUnit, 1000);
    // ¥20,000 at ¥1,000 a piece: 20 pieces, 10 sold.
    EXPECT_EQ(d->breakEven.unitsNeeded, std::optional<std::int64_t>(20));
    EXPECT_FALSE(d->breakEven.reached);
    // 20 left, valued at what they cost.
    EXPECT_EQ(d->stock, 20);
    EXPECT_EQ(d->stockValue, 20000);
}

TEST(ProductFigures, BreakEvenBarFollowsTheProgress) {
    // 100000 / 1300 is 76.9, rounded up to 77 pieces. With 30 sold, 47 remain and 30 / 77 gives
    // 39.0%; with 50 sold, 27 remain and the share is 64.9%. 80 is past the goal, and the
    // percentage stops at 100.0%.
    const std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> cases = {
        {30, "あと47個で回収", "39.0%", "emerald"},
        {50, "あと27個で回収", "64.9%", "orange"},
        {80, "回収達成", "100.0%", "emerald"},
    };
    for (const auto& [sold, caption, percent, tone] : cases) {
        const screens::BreakEvenBar bar =
            screens::breakEvenBar(domain::breakEven(100000, 1300, sold));
        EXPECT_EQ(bar.caption, caption);
        EXPECT_EQ(bar.percent, percent);
        EXPECT_EQ(std::string(bar.tone), tone);
    }
    // With no initial cost there is nothing to recover: the caption says it is reached, though the
    // percentage stays at 0.0%.
    const screens::BreakEvenBar zero = screens::breakEvenBar(domain::breakEven(0, 500, 0));
    EXPECT_EQ(zero.caption, "回収達成");
    EXPECT_EQ(zero.percent, "0.0%");
}

TEST(ProductFigures, FormChecksRunInFieldOrder) {
    // checkProductForm returns the first complaint, or no value when the form is fine, which
    // becomes "ok" here. Fields left out of a case are empty, and apart from the name that is
    // accepted.
    const auto check = [](screens::ProductFormText f) {
        return screens::checkProductForm(f).value_or(QStringLiteral("ok")).toStdString();
    };
    EXPECT_EQ(check({.name = QStringLiteral("Tee")}), "ok");
    EXPECT_EQ(check({.name = QStringLiteral("  ")}), "商品名は必須です");
    // Two faults at once, an empty name and an ID of 51 characters. The ID's message wins, which
    // pins the order of the checks.
    EXPECT_EQ(check({.name = {}, .productId = QString(51, QLatin1Char('x'))}),
              "商品IDは50文字以内で入力してください");
    EXPECT_EQ(check({.name = QString(121, QLatin1Char('x'))}),
              "商品名は120文字以内で入力してください");
    EXPECT_EQ(check({.name = QStringLiteral("Tee"), .price = QStringLiteral("-1")}),
              "販売価格は0以上で入力してください");
    EXPECT_EQ(check({.name = QStringLiteral("Tee"), .price = QStringLiteral("12.5")}),
              "販売価格は整数で入力してください");
    // Full-width digits, the full-width yen sign and full-width commas are all read as a plain
    // 4400.
    EXPECT_EQ(check({.name = QStringLiteral("Tee"), .price = QStringLiteral("￥４，４００")}),
              "ok");
    // This is the largest 64-bit signed number. It still has to be read as a number, so that the
    // answer is the upper limit and not "enter digits".
    EXPECT_EQ(
        check({.name = QStringLiteral("Tee"), .price = QStringLiteral("9223372036854775807")}),
        "販売価格は99,999,999,999以下で入力してください");
    EXPECT_EQ(check({.name = QStringLiteral("Tee"), .breakEvenInitialCost = QStringLiteral("-5")}),
              "開発・初期費用は0以上で入力してください");
    EXPECT_EQ(check({.name = QStringLiteral("Tee"), .price = QStringLiteral("abc")}),
              "販売価格は数字で入力してください");
}

// ---- screens ---------------------------------------------------------------------------

class Products : public ShellTest {
protected:
    // The seed behind the figures on the product page: 2300 − 1000 leaves ¥1,300 a piece, 30
    // pieces are sold and ¥100,000 has to be earned back. The sticker is free and has no cost
    // items. All of it is stored before startRoot, which also takes the theme.
    void SetUp() override {
        db::Db db(t.bridge());
        tee = db::createProduct(db, {.productId = "P-001",
                                     .sku = "KOR-TEE-001",
                                     .name = "KORVELA Logo Tee",
                                     .category = "Tシャツ",
                                     .size = "M",
                                     .color = "Black",
                                     .price = 2300,
                                     .breakEvenInitialCost = 100000});
        db::replaceCostItems(db, tee, {{"本体", 1000}});
        sticker = db::createProduct(db, {.sku = "KOR-STK", .name = "Sticker", .price = 0});
        OrderInput order;
        order.orderNumber = "#1001";
        order.orderDate = "2026-11-20";
        order.items = {{tee, "", 30, 2300}};
        db::createOrder(db, order);
        startRoot(true, theme);
        context().app.navigate(QStringLiteral("products"));
        QTest::qWait(20);
    }

    // What the product cards show in `role`, in order; none while the grid is hidden.
    std::vector<QString> cards(int role = Qt::DisplayRole) {
        std::vector<QString> shown;
        auto* grid = root->findChild<QListView*>(QStringLiteral("productGrid"));
        // When the grid is hidden its model is not consulted, so rows left in it do not count as
        // shown cards.
        if (!grid || !grid->isVisibleTo(root.get())) return shown;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            shown.push_back(grid->model()->index(r, 0).data(role).toString());
        return shown;
    }
    std::vector<QString> cardNames() { return cards(); }
    bool anyCardPictured() {
        // cards() turns the role's value into a string, and a true bool in a QVariant becomes
        // "true".
        for (const QString& pictured : cards(screens::ProductCardModel::PictureRole))
            if (pictured == QStringLiteral("true")) return true;
        return false;
    }
    QString text(const char* name) {
        auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label gives a text that no expectation matches, so the test fails with a
        // readable message instead of using a null pointer.
        return label ? label->text() : QStringLiteral("(none)");
    }
    QString pngFile(const QString& name) {
        QImage image(80, 80, QImage::Format_RGB32);
        image.fill(QColor(20, 120, 160));
        const QString path = QDir(t.root()).filePath(name);
        // QImage::save picks the format from the file name, so the name passed in has to end in
        // .png to get a PNG.
        image.save(path);
        return path;
    }
    void openTee() {
        // The wait lets pending events run, so the page is filled before a test looks for its
        // widgets.
        context().app.openProduct(tee);
        QTest::qWait(20);
    }
    std::string lastToast() {
        const auto& toasts = context().toasts.history();
        // The newest toast is at the back of the history. An empty string means that none has been
        // shown yet.
        return toasts.empty() ? std::string() : toasts.back().title.toStdString();
    }

    std::string theme = "light";
    RecordId tee = 0;
    RecordId sticker = 0;
};

TEST_F(Products, SearchingNarrowsTheCardsAndAnEmptyResultSaysSo) {
    EXPECT_EQ(cardNames().size(), 2u);
    auto* search = root->findChild<QLineEdit*>(QStringLiteral("productSearch"));
    search->setFocus();
    // The cards are read right after the last key, without a wait, so the filter has to follow the
    // typing at once.
    typeText(search, QStringLiteral("tee"));
    EXPECT_EQ(cardNames(), std::vector<QString>{QStringLiteral("KORVELA Logo Tee")});
    search->clear();
    typeText(search, QStringLiteral("zzz"));
    EXPECT_TRUE(cardNames().empty());
    auto* empty = root->findChild<QWidget*>(QStringLiteral("productsEmpty"));
    ASSERT_TRUE(empty);
    // The list is empty because of the search, not because there are no products, so the message
    // comes without a button for adding one.
    EXPECT_FALSE(empty->findChild<QPushButton*>(QStringLiteral("emptyAddButton")));

    // A free product's margin is 0.00%, and its card shows what a piece leaves.
    search->clear();
    QTest::qWait(20);
    // The tee's margin is 1300 / 2300 = 56.52%. The order of the cards does not matter here.
    EXPECT_THAT(cards(screens::ProductCardModel::MarginPctRole),
                ::testing::UnorderedElementsAre(QStringLiteral("56.52%"), QStringLiteral("0.00%")));
    screenshot(root.get(), QStringLiteral("products-list"));
}

TEST_F(Products, ANewProductWithAPictureIsStoredWithACopyOfIt) {
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("addProductButton")),
                      Qt::LeftButton);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("quickAddDialog_product"));
    ASSERT_TRUE(form && form->isVisible());
    typeText(form->findChild<QLineEdit*>(QStringLiteral("nameInput")), QStringLiteral("Cap"));
    typeText(form->findChild<QLineEdit*>(QStringLiteral("priceInput")), QStringLiteral("3500"));
    const QString original = pngFile(QStringLiteral("cap.png"));
    // The file dialog's answer is queued before the click that asks for it; the same goes for the
    // broken file further down.
    t.dialogs().setNextOpen({original});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pictureButton")),
                      Qt::LeftButton);
    // The picture is loaded after the click has returned. The changed button text is the sign that
    // it was accepted.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return form->findChild<QPushButton*>(QStringLiteral("pictureButton"))->text() ==
                   QStringLiteral("画像を変更");
        },
        5000));

    // A file that is no picture is refused and the chosen picture stays.
    const QString broken = QDir(t.root()).filePath(QStringLiteral("broken.png"));
    {
        // The inner block destroys the QFile at its end, which flushes and closes it before the
        // form reads the file.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    t.dialogs().setNextOpen({broken});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pictureButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lastToast() == "画像の読み込みに失敗しました"; }, 5000));
    EXPECT_EQ(context().toasts.history().back().description,
              QStringLiteral("PNG・JPEG・WebPの画像を選んでください"));
    screenshotWindow(QStringLiteral("product-form"));

    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "商品を登録しました");
    const auto& products = context().data.data().products;
    // The new product's ID is not known to the test, so it is looked up by its name in the
    // refreshed snapshot.
    const auto cap = std::find_if(products.begin(), products.end(),
                                  [](const Product& p) { return p.name == "Cap"; });
    ASSERT_NE(cap, products.end());
    EXPECT_EQ(cap->price, 3500);
    const QString copy = QString::fromStdString(cap->imagePath);
    // The stored path points into the app's own images folder, not to the file the user chose. The
    // original has to remain as well: the picture is copied, not moved.
    EXPECT_TRUE(copy.startsWith(QString::fromStdString(context().db.getAppDataDir()) +
                                QStringLiteral("/images/product-")));
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(original));
    screenshot(root.get(), QStringLiteral("products-list-pictures"));
}

TEST_F(Products, APicturePathThatIsNoFileNeverHangsTheWindow) {
    // A FIFO stored as the picture (from another device or an old backup) would block a
    // plain read until something wrote into it.
    const std::string fifo = QDir(t.root()).filePath(QStringLiteral("pipe.png")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The path goes in through updateProduct, past the form and its picture check. Path and ID are
    // captured by value, so the job does not depend on this test's locals.
    QCoro::waitFor(context().write([&db = context().db, fifo, id = tee] {
        ProductPatch patch;
        patch.imagePath = fifo;
        db::updateProduct(db, id, patch);
    }));
    QCoro::waitFor(context().data.refresh());
    QTest::qWait(20);
    // Getting here at all shows that drawing the cards did not block on the pipe. The edit form
    // below has to pass the same trial with its preview.
    EXPECT_FALSE(anyCardPictured());
    context().app.openProduct(tee);
    QTest::qWait(20);
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("editProduct")), Qt::LeftButton);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("productForm"));
    ASSERT_TRUE(form && form->isVisible());
    // Without a usable picture the preview shows letters instead. KOR begins both the SKU and the
    // name of this product.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("picturePreview"))->text(),
              QStringLiteral("KOR"));
}

TEST_F(Products, TheProductPageShowsWhatAPieceEarnsAndHowFarBreakEvenIs) {
    openTee();
    EXPECT_EQ(text("profitPerUnit"), QStringLiteral("¥1,300"));
    EXPECT_EQ(text("breakEvenUnits"), QStringLiteral("77個"));
    EXPECT_EQ(text("breakEvenSold"), QStringLiteral("30個"));
    EXPECT_EQ(text("breakEvenCaption"), QStringLiteral("あと47個で回収"));
    EXPECT_EQ(text("breakEvenPercent"), QStringLiteral("39.0%"));
    // The bar counts in tenths of a percent, so 39.0% is 390.
    EXPECT_EQ(root->findChild<QProgressBar*>(QStringLiteral("breakEvenBar"))->value(), 390);
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("trendChart")));

    // Saving only blank rows is refused and keeps the stored item.
    auto* editor = root->findChild<QWidget*>(QStringLiteral("costItemsEditor"));
    // The product has one stored cost item, so the first remove button belongs to it. After that
    // and the added blank row, the editor holds nothing that could be saved.
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("rowRemove")), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("addCostItem")),
                      Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("saveCostItems")),
                      Qt::LeftButton);
    EXPECT_EQ(lastToast(), "原価項目を入力してください");
    EXPECT_EQ(context().data.data().costItemsByProduct.at(tee).size(), 1u);

    // A lot of 0 pieces is refused; one of 100 pieces for ¥130,000 sets the unit cost.
    context().db.exec("UPDATE products SET cost_method = 'weighted' WHERE id = ?",
                      Json::array({tee}));
    // The cost method was changed directly in the database, so the snapshot has to be read again
    // before the page can follow it.
    QCoro::waitFor(context().data.refreshProducts());
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("addLot")), Qt::LeftButton);
    auto* lot = findAnywhere<shell::Modal>(QStringLiteral("lotDialog"));
    ASSERT_TRUE(lot && lot->isVisible());
    typeText(lot->findChild<QLineEdit*>(QStringLiteral("lotNameInput")),
             QStringLiteral("第1ロット"));
    typeText(lot->findChild<QLineEdit*>(QStringLiteral("lotQuantityInput")), QStringLiteral("0"));
    QTest::mouseClick(lot->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The refusal shows in the dialog itself, which stays open with the name already typed, so the
    // test carries on in the same dialog.
    EXPECT_EQ(lot->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("数量は1以上で入力してください"));
    auto* quantity = lot->findChild<QLineEdit*>(QStringLiteral("lotQuantityInput"));
    quantity->clear();
    typeText(quantity, QStringLiteral("100"));
    QTest::mouseClick(lot->findChild<QPushButton*>(QStringLiteral("addLotCost")), Qt::LeftButton);
    typeText(lot->findChild<QLineEdit*>(QStringLiteral("rowLabel")), QStringLiteral("製造費"));
    typeText(lot->findChild<QLineEdit*>(QStringLiteral("rowAmount")), QStringLiteral("130000"));
    // ¥130,000 over 100 pieces is worked out while typing, before anything is saved.
    EXPECT_EQ(lot->findChild<QLabel*>(QStringLiteral("lotPerPiece"))->text(),
              QStringLiteral("¥1,300"));
    // The day it was made, typed over today's.
    auto* day = lot->findChild<QLineEdit*>(QStringLiteral("lotDateInput"));
    // The date starts as today by the app's clock, not the system's, so the test compares with
    // that same clock.
    EXPECT_EQ(day->text().toStdString(), domain::todayIso(context().clock));
    QTest::mouseClick(day, Qt::LeftButton);
    typeText(day, QStringLiteral("2026/3/5"));
    screenshotWindow(QStringLiteral("product-lot-dialog"));
    QTest::mouseClick(lot->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lot->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "ロットを登録しました");
    // The date typed with slashes and single digits is stored in ISO form, with month and day
    // padded to two digits.
    EXPECT_EQ(context().data.data().batchesByProduct.at(tee).at(0).producedOn, "2026-03-05");
    QTest::qWait(20);
    EXPECT_TRUE(text("lotFacts").startsWith(QStringLiteral("2026年3月5日・100枚")));
    // With the weighted method the lot's ¥1,300 takes the place of the ¥1,000 cost item, so a
    // piece now earns 2300 − 1300 = ¥1,000 instead of ¥1,300.
    EXPECT_EQ(text("figureUnitCost"), QStringLiteral("¥1,300"));
    EXPECT_EQ(text("profitPerUnit"), QStringLiteral("¥1,000"));
    screenshot(root.get(), QStringLiteral("product-page"));
}

// A cost row typed on the product page and not saved is not dropped by leaving the page:
// キャンセル stays with it, 破棄 leaves it, 保存 stores it on the way out.
TEST_F(Products, LeavingThePageWithUnsavedCostRowsAsksFirst) {
    openTee();
    // The editor is looked up once and used across several page changes, so the test relies on the
    // page's widget staying alive. The rows are looked up again after each return to the page.
    auto* editor = root->findChild<QWidget*>(QStringLiteral("costItemsEditor"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("addCostItem")),
                      Qt::LeftButton);
    QTest::qWait(20);
    const auto rows = editor->findChildren<QWidget*>(QStringLiteral("costRow"));
    ASSERT_GE(rows.size(), 2);
    // A row added and left blank is no change.
    context().app.navigate(QStringLiteral("dashboard"));
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    openTee();
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("addCostItem")),
                      Qt::LeftButton);
    QTest::qWait(20);
    QWidget* row = editor->findChildren<QWidget*>(QStringLiteral("costRow")).back();
    typeText(row->findChild<QLineEdit*>(QStringLiteral("rowLabel")), QStringLiteral("タグ"));
    typeText(row->findChild<QLineEdit*>(QStringLiteral("rowAmount")), QStringLiteral("50"));

    // Requests are counted from here, so that each later step can tell whether it asked a question
    // or not.
    const auto before = t.dialogs().messageRequests().size();
    context().app.navigate(QStringLiteral("dashboard"));  // no answer: キャンセル
    EXPECT_EQ(context().app.state().page, QStringLiteral("products"));
    ASSERT_EQ(t.dialogs().messageRequests().size(), before + 1);
    EXPECT_EQ(t.dialogs().messageRequests().back().message,
              QStringLiteral("変更を保存せずに閉じますか？"));
    EXPECT_EQ(row->findChild<QLineEdit*>(QStringLiteral("rowLabel"))->text(),
              QStringLiteral("タグ"));

    const std::size_t items = context().data.data().costItemsByProduct.at(tee).size();
    // Choice 0 saves and choice 1, further down, drops the changes. With no choice queued, as
    // above, the page stays open.
    t.dialogs().setNextChoice(0);
    context().app.navigate(QStringLiteral("dashboard"));
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    // The page changes at once, but the saved row reaches the snapshot later, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return context().data.data().costItemsByProduct.at(tee).size() == items + 1; },
        5000));
    // Saved: leaving again asks nothing.
    openTee();
    context().app.navigate(QStringLiteral("dashboard"));
    // Two questions so far, the cancelled one and the saved one. The third departure had nothing
    // unsaved and added none.
    EXPECT_EQ(t.dialogs().messageRequests().size(), before + 2);
    // Dropped: the page shows the stored rows when it opens again.
    openTee();
    row = editor->findChildren<QWidget*>(QStringLiteral("costRow")).back();
    auto* label = row->findChild<QLineEdit*>(QStringLiteral("rowLabel"));
    // The row already reads タグ, so the text is selected first and typing replaces it.
    label->selectAll();
    typeText(label, QStringLiteral("袋"));
    t.dialogs().setNextChoice(1);
    context().app.navigate(QStringLiteral("dashboard"));
    EXPECT_EQ(context().app.state().page, QStringLiteral("dashboard"));
    openTee();
    EXPECT_EQ(editor->findChildren<QWidget*>(QStringLiteral("costRow"))
                  .back()
                  ->findChild<QLineEdit*>(QStringLiteral("rowLabel"))
                  ->text(),
              QStringLiteral("タグ"));
    // The dropped edit changed neither the stored label nor the number of stored items.
    EXPECT_EQ(context().data.data().costItemsByProduct.at(tee).size(), items + 1);
}

TEST_F(Products, TabWalksTheCostRowsInScreenOrderAndALabelIsNeeded) {
    openTee();
    auto* editor = root->findChild<QWidget*>(QStringLiteral("costItemsEditor"));
    auto* add = editor->findChild<QPushButton*>(QStringLiteral("addCostItem"));
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::qWait(20);  // a row added to a shown page shows a moment later
    const auto rows = editor->findChildren<QWidget*>(QStringLiteral("costRow"));
    ASSERT_EQ(rows.size(), 2);
    // The expected path is label, amount and remove button for both rows, then add and save: 2 × 3
    // + 2 = 8 widgets, reached with 7 presses of Tab.
    std::vector<QWidget*> expected;
    for (QWidget* row : rows)
        for (const char* name : {"rowLabel", "rowAmount", "rowRemove"})
            expected.push_back(row->findChild<QWidget*>(QString::fromLatin1(name)));
    expected.push_back(add);
    expected.push_back(editor->findChild<QWidget*>(QStringLiteral("saveCostItems")));
    expected.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // The key goes to whichever widget has the focus now, so one wrong stop also shifts the
        // ones after it. The index in the message shows where it began.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }

    // An amount without a label would count in the total and vanish on save: refused.
    auto* amount = rows[1]->findChild<QLineEdit*>(QStringLiteral("rowAmount"));
    typeText(amount, QStringLiteral("500"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("saveCostItems")),
                      Qt::LeftButton);
    EXPECT_EQ(lastToast(), "2行目の項目名を入力してください");
    EXPECT_EQ(context().data.data().costItemsByProduct.at(tee).size(), 1u);
}

TEST_F(Products, EditingAFreeProductKeepsItsPriceAtZeroAndWebpPicturesShow) {
    const QString webp = QDir(t.root()).filePath(QStringLiteral("sticker.webp"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    // Writing WebP needs Qt's plugin for that format. Without it the test stops here with a clear
    // message rather than failing later at the preview.
    ASSERT_TRUE(image.save(webp, "WEBP")) << "Qt's image formats plugin is missing";

    context().app.openProduct(sticker);
    QTest::qWait(20);
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("editProduct")), Qt::LeftButton);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("productForm"));
    ASSERT_TRUE(form && form->isVisible());
    // A price of 0 is shown as an empty field. Saving it untouched has to store 0 again, which is
    // checked below.
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("priceInput"))->text(), QString());
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("nameInput"))->text(),
              QStringLiteral("Sticker"));
    t.dialogs().setNextOpen({webp});
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("pictureButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !form->findChild<QLabel*>(QStringLiteral("picturePreview"))->pixmap().isNull();
        },
        5000));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(lastToast(), "商品を更新しました");
    const Product* stored = screens::findProduct(context().data.data(), sticker);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->price, 0);
    // The copy keeps the suffix of the chosen file.
    EXPECT_TRUE(QString::fromStdString(stored->imagePath).endsWith(QStringLiteral(".webp")));

    context().app.navigate(QStringLiteral("products"));
    QTest::qWait(20);
    EXPECT_TRUE(anyCardPictured());
}

// The dark look, for the eye: the list, the page with its chart and lot, the lot dialog.
TEST_F(Products, ALongNameNeitherWidensThePageNorTheForm) {
    const std::string name = std::string(60, 'W') + "ロングネーム商品名テスト";  // 72 characters
    context().db.exec("UPDATE products SET name = ? WHERE id = ?", Json::array({name, tee}));
    QCoro::waitFor(context().data.refreshProducts());
    root->resize(1024, 700);
    openTee();
    QTest::qWait(50);
    auto* scroll = root->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    // A scroll bar maximum of 0 means that the content is no wider than the view.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    screenshot(root.get(), QStringLiteral("product-page-long-name"));

    // Nor do a real year's figures: the eight tiles go two to a row rather than off the page.
    db::createOrder(
        context().db,
        {.orderNumber = "#1", .orderDate = "2026-12-01", .items = {{tee, "", 45400, 33000}}});
    QCoro::waitFor(context().data.refreshSales());
    QTest::qWait(50);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // 45,400 × ¥33,000 is ¥1,498,200,000. The seeded order's 30 × ¥2,300 = ¥69,000 on top would
    // not alter the leading digits compared here.
    EXPECT_TRUE(root->findChild<QWidget*>(QStringLiteral("tile1"))
                    ->findChild<QLabel*>(QStringLiteral("statValue"))
                    ->text()
                    .startsWith(QStringLiteral("¥1,498,")));
    screenshot(root.get(), QStringLiteral("product-page-large-figures"));

    // The form's check names the field in Japanese.
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("editProduct")), Qt::LeftButton);
    auto* form = findAnywhere<shell::Modal>(QStringLiteral("productForm"));
    ASSERT_TRUE(form);
    auto* price = form->findChild<QLineEdit*>(QStringLiteral("priceInput"));
    price->setText(QStringLiteral("12.5"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("販売価格は整数で入力してください"));
    screenshotWindow(QStringLiteral("product-form-error"));

    // An unset date's calendar opens at this month, not at the field's first day (1900).
    auto* start = form->findChild<screens::DateField*>(QStringLiteral("saleStartInput"));
    start->openCalendar();
    EXPECT_EQ(start->calendar()->yearShown(), QDate::currentDate().year());
    EXPECT_EQ(start->calendar()->monthShown(), QDate::currentDate().month());
    start->calendar()->hide();
    // A sale date the calendar has not is refused, not left out.
    typeDate(start, QStringLiteral("2026-02-30"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The price field still holds 12.5 at this point, so the date's complaint comes ahead of the
    // price's. The message repeats the date as typed.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("errorLabel"))->text(),
              QStringLiteral("販売開始日は暦にある日付で入力してください（2026-02-30）"));

    // The sale dates are typed as shown, into fields that start unset.
    price->setText(QStringLiteral("2,300"));
    // One date is typed with hyphens and the other with slashes; both are stored with hyphens. The
    // bad start date from before is replaced here, or the save would be refused again.
    typeDate(form->findChild<screens::DateField*>(QStringLiteral("saleStartInput")),
             QStringLiteral("2026-11-20"));
    typeDate(form->findChild<screens::DateField*>(QStringLiteral("saleEndInput")),
             QStringLiteral("2027/03/31"));
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    const Product* stored = screens::findProduct(context().data.data(), tee);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->saleStartDate, std::optional<std::string>("2026-11-20"));
    EXPECT_EQ(stored->saleEndDate, std::optional<std::string>("2027-03-31"));
}

class ProductsDark : public Products {
protected:
    // The theme has to be in place before the base SetUp, which passes it on when it starts the
    // window.
    void SetUp() override {
        theme = "dark";
        Products::SetUp();
    }
};

TEST_F(ProductsDark, ListAndPageInTheDarkLook) {
    db::Db db(t.bridge());
    // The lot costs (120000 + 10000) / 100 = ¥1,300 a piece. The product's cost method is not
    // switched here, so the profit below is still reckoned with the ¥1,000 cost item and stays at
    // ¥1,300.
    db::createBatch(db, {tee, "第1ロット", 100, "2026年秋", {{"製造費", 120000}, {"送料", 10000}}});
    QCoro::waitFor(context().data.refreshProducts());
    screenshot(root.get(), QStringLiteral("products-list-dark"));
    openTee();
    EXPECT_EQ(text("profitPerUnit"), QStringLiteral("¥1,300"));
    root->resize(1280, 1500);  // the whole page in one picture
    screenshot(root.get(), QStringLiteral("product-page-dark"));
    // The usual window size is restored before the dialogs are opened and pictured.
    root->resize(1280, 820);
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("editLot")), Qt::LeftButton);
    screenshotWindow(QStringLiteral("product-lot-dialog-dark"));
    // The lot dialog is hidden so that it is not still open when the product form is pictured.
    findAnywhere<shell::Modal>(QStringLiteral("lotDialog"))->hide();
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("editProduct")), Qt::LeftButton);
    screenshotWindow(QStringLiteral("product-form-dark"));
}

}  // namespace
}  // namespace korvela::testing
