/*
 * Checks how stock movements turn into the stock list, its total and the movement history. The
 * first test calls the row builder on a snapshot filled by hand; the others seed a database, start
 * the window on the inventory page and work it with mouse and keys. The results are read back from
 * the database table, the widgets and the models behind them. Seeding comes before the window
 * starts, and a later direct write to the database is followed by a refresh before the page is
 * read.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include <gmock/gmock.h>

#include "DateField.h"
#include "InventoryPage.h"
#include "Modal.h"
#include "Palette.h"
#include "ShellFixture.h"
#include "Theme.h"

namespace korvela::testing {
namespace {

// Pieces times unit cost gives the value: A is 10 × 100 = 1000, C is 3 × 50 = 150, D is −2 × 1000
// = −2000. B is inactive with no stock and drops out; C is inactive too but still has 3 pieces, so
// it stays.
TEST(StockRows, InactiveProductsAtZeroAreLeftOutAndValueOrdersTheRest) {
    domain::DataSnapshot data;
    data.products = {{.id = 1, .name = "A"},
                     {.id = 2, .name = "B", .isActive = false},
                     {.id = 3, .name = "C", .isActive = false},
                     {.id = 4, .name = "D"}};
    data.unitCosts = {{1, 100}, {3, 50}, {4, 1000}};
    data.inventoryEntries = {{1, 1, "2026-01-01", StockMovement::In, 10},
                             {2, 3, "2026-01-01", StockMovement::In, 3},
                             {3, 4, "2026-01-01", StockMovement::Adjustment, -2}};
    std::vector<std::pair<std::string, Yen>> shown;
    for (const screens::StockRow& row : screens::stockRows(data))
        shown.emplace_back(row.name, row.stockValue);
    EXPECT_EQ(shown,
              (std::vector<std::pair<std::string, Yen>>{{"A", 1000}, {"C", 150}, {"D", -2000}}));
}

class Inventory : public ShellTest {
protected:
    // One product costing ¥1,000 with 3 pieces in stock, so the page opens on ¥3,000. startRoot
    // reads theme, so a subclass has to set it before calling this.
    void SetUp() override {
        db::Db db(t.bridge());
        tee = db::createProduct(db, {.sku = "KOR-TEE", .name = "Tシャツ", .price = 4400});
        db::replaceCostItems(db, tee, {{"本体", 1000}});
        db::createInventoryEntry(db, {tee, "2026-12-01", StockMovement::In, 3, "初回"});
        startRoot(true, theme);
        context().app.navigate(QStringLiteral("inventory"));
        QTest::qWait(20);
    }
    shell::Modal* dialog() { return findAnywhere<shell::Modal>(QStringLiteral("inventoryDialog")); }
    // Waits for the dialog to close, which is the sign that the movement was accepted. A failed
    // ASSERT ends only this helper, not the calling test, though the test still counts as failed.
    // An empty date leaves the dialog's own.
    void recordMovement(const QString& type, const QString& quantity, const QString& date = {}) {
        QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("recordStock")),
                          Qt::LeftButton);
        shell::Modal* d = dialog();
        ASSERT_TRUE(d && d->isVisible());
        auto* product = d->findChild<QComboBox*>(QStringLiteral("productSelect"));
        product->setCurrentIndex(product->findText(QStringLiteral("Tシャツ")));
        auto* types = d->findChild<QComboBox*>(QStringLiteral("typeSelect"));
        types->setCurrentIndex(types->findText(type));
        if (!date.isEmpty()) typeDate(d->findChild<screens::DateField*>(QStringLiteral("dateInput")), date);
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("quantityInput"));
        field->setFocus();
        typeText(field, quantity);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isVisible(); }, 5000));
    }
    // Reads the table itself rather than the page's copy. The query has no ORDER BY, so callers
    // compare without regard to order.
    std::vector<std::string> storedMovements() {
        std::vector<std::string> out;
        for (const Json& row : context().db.select("SELECT type, quantity FROM inventory_entries"))
            out.push_back(row["type"].get<std::string>() + " " +
                          std::to_string(row["quantity"].get<std::int64_t>()));
        return out;
    }
    QTableWidget* table(const char* name) {
        return root->findChild<QTableWidget*>(QString::fromLatin1(name));
    }

    std::string theme = "light";
    RecordId tee = 0;
};

TEST_F(Inventory, AdjustmentsAreStoredNegativeAndInputsAsTheirAbsoluteValue) {
    recordMovement(QStringLiteral("在庫調整（−）"), QStringLiteral("5"));
    recordMovement(QStringLiteral("入庫（+）"), QStringLiteral("-5"));
    // A date typed as shown and full-width digits.
    recordMovement(QStringLiteral("入庫（+）"), QStringLiteral("１２"),
                   QStringLiteral("2026-11-20"));
    EXPECT_THAT(storedMovements(),
                ::testing::UnorderedElementsAre("in 3", "adjustment -5", "in 5", "in 12"));
    EXPECT_EQ(context().db.select(
                  "SELECT entry_date FROM inventory_entries WHERE quantity = 12")[0]["entry_date"],
              "2026-11-20");
    QTest::mouseClick(root->findChild<QWidget*>(QStringLiteral("inventoryTabs"))
                          ->findChildren<QPushButton*>()
                          .back(),
                      Qt::LeftButton);
    auto* history = root->findChild<QTableView*>(QStringLiteral("historyTable"));
    ASSERT_TRUE(history->isVisible());
    std::vector<QString> marks;
    const QAbstractItemModel* rows = history->model();
    for (int r = 0; r < rows->rowCount(); ++r) marks.push_back(rows->index(r, 3).data().toString());
    EXPECT_EQ(rows->index(0, 3).data(Qt::ForegroundRole).value<QColor>(),
              shell::currentPalette().positive);
    // The history writes a true minus sign (−) where the stored rows above have a plain hyphen.
    EXPECT_THAT(marks,
                ::testing::UnorderedElementsAre(QStringLiteral("+3"), QStringLiteral("−5"),
                                                QStringLiteral("+5"), QStringLiteral("+12")));
    screenshot(root.get(), QStringLiteral("inventory-history"));
    // 削除 on a row deletes that movement, after asking.
    t.dialogs().setNextAnswer(true);
    // visualRect gives viewport coordinates, so the click goes to the viewport. Row 0 is the +5
    // movement, the one absent from the list checked below. The answer has to be set before the
    // click that asks.
    QTest::mouseClick(history->viewport(), Qt::LeftButton, {},
                      history->visualRect(rows->index(0, 5)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedMovements().size() == 3; }, 5000));
    EXPECT_THAT(storedMovements(),
                ::testing::UnorderedElementsAre("in 3", "adjustment -5", "in 12"));
    // The model may catch up later than the database, so it gets a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 3; }, 5000));
}

TEST_F(Inventory, NegativeStockShowsRedAndLowersTheTotal) {
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("stockTotal"))->text(),
              QStringLiteral("現在の在庫資産価値: ¥3,000"));
    OrderInput order;
    order.orderNumber = "#1";
    order.orderDate = "2026-12-05";
    order.items = {{tee, "", 5, 4400}};
    db::createOrder(context().db, order);
    // The order went straight into the database, so the page learns of it only through this
    // refresh. Selling 5 of 3 pieces leaves −2, and −2 × ¥1,000 is −¥2,000.
    QCoro::waitFor(context().data.refresh());
    QTest::qWait(20);
    QTableWidget* stock = table("stockTable");
    ASSERT_EQ(stock->rowCount(), 1);
    EXPECT_EQ(stock->item(0, 2)->text(), QStringLiteral("-2個"));
    EXPECT_EQ(stock->item(0, 4)->text(), QStringLiteral("-¥2,000"));
    EXPECT_EQ(stock->item(0, 4)->foreground().color(), shell::currentPalette().negative);
    EXPECT_EQ(root->findChild<QLabel*>(QStringLiteral("stockTotal"))->text(),
              QStringLiteral("現在の在庫資産価値: -¥2,000"));

    // "記録" on the row opens the dialog on that product, type "in".
    const QRect cell = stock->visualItemRect(stock->item(0, 5));
    QTest::mouseClick(stock->viewport(), Qt::LeftButton, {}, cell.center());
    shell::Modal* d = dialog();
    ASSERT_TRUE(d && d->isVisible());
    EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("productSelect"))->currentText(),
              QStringLiteral("Tシャツ"));
    EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("typeSelect"))->currentIndex(), 0);
    screenshotWindow(QStringLiteral("inventory-dialog"));
    screenshot(root.get(), QStringLiteral("inventory-stock"));
}

// Runs on the same seed. The theme is set first because the base SetUp already starts the window
// with it.
class InventoryDark : public Inventory {
protected:
    void SetUp() override {
        theme = "dark";
        Inventory::SetUp();
    }
};

TEST_F(InventoryDark, StockListAndDialogInTheDarkLook) {
    screenshot(root.get(), QStringLiteral("inventory-stock-dark"));
    QTest::mouseClick(root->findChild<QPushButton*>(QStringLiteral("recordStock")), Qt::LeftButton);
    auto* types = dialog()->findChild<QComboBox*>(QStringLiteral("typeSelect"));
    types->setCurrentIndex(types->findText(QStringLiteral("在庫調整（−）")));
    screenshotWindow(QStringLiteral("inventory-dialog-dark"));
}

}  // namespace
}  // namespace korvela::testing
