/*
 * Checks that a closing day kept in the shared settings locks the dated records on or before it:
 * orders, expenses, stock entries, draws and lots. One test covers the two date helpers alone. The
 * other fills a database while the books are open, then sets the key and tries writes against it.
 * Fixtures have to be made before close() is called, because the same create functions are refused
 * afterwards for a closed date. A refusal is judged by its message and, for most writes, by
 * comparing the table's rows before and after.
 */
#include <gmock/gmock.h>

#include "ClosedBooks.h"
#include "RepoFixture.h"

using namespace korvela;
using namespace korvela::db;
using korvela::testing::RepoTest;
using ::testing::HasSubstr;

namespace {

// Only ClosedBooksError is caught, so any other exception escapes and fails the test instead of
// passing for a refusal. A write that goes through gives "(no error)", which none of the expected
// messages contain.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ClosedBooksError& e) {
        return e.what();
    }
    return "(no error)";
}

class ClosedBooks : public RepoTest {
protected:
    void close(const std::string& day) { setSharedSetting(db, BOOKS_CLOSED_KEY, day); }
    // Every write of the closed books is refused with the owner's message and stores
    // nothing: the rows read the same before and after.
    void expectRefused(const std::string& table, const std::function<void()>& write) {
        // The fixed order makes the two reads comparable, since a JSON array compares element by
        // element.
        const Json before = rows("SELECT * FROM " + table + " ORDER BY id");
        // The day is part of the expected text, so this helper works only while the books are
        // closed through 2025-12-31. With another closing day set, the test calls errorOf
        // directly.
        EXPECT_THAT(errorOf(write), HasSubstr("締め日（2025年12月31日）以前の記録は")) << table;
        EXPECT_EQ(rows("SELECT * FROM " + table + " ORDER BY id"), before) << table;
    }

    // Each call takes a fresh number, so no refusal here can be mistaken for a clash of order
    // numbers. productId must be set first, because the single line refers to it.
    OrderInput order(const std::string& date) {
        OrderInput in;
        in.orderNumber = "#" + std::to_string(++m_numbers);
        in.orderDate = date;
        in.items = {{productId, "", 1, 1000}};
        return in;
    }
    RecordId productId = 0;

private:
    int m_numbers = 0;
};

}  // namespace

TEST(ClosedBooksDay, ReadsADateOrNothing) {
    EXPECT_EQ(closedThrough(SharedSettings{}), "");
    EXPECT_EQ(closedThrough(SharedSettings{{BOOKS_CLOSED_KEY, "2025-12-31"}}), "2025-12-31");
    // 30 February has the shape of a date but is no calendar day, so it closes nothing, just like
    // plain text.
    EXPECT_EQ(closedThrough(SharedSettings{{BOOKS_CLOSED_KEY, "2025-02-30"}}), "");
    EXPECT_EQ(closedThrough(SharedSettings{{BOOKS_CLOSED_KEY, "いつか"}}), "");
    EXPECT_TRUE(inClosedBooks("2025-12-31", "2025-12-31"));
    // A time on the closing day still belongs to that day. Comparing the whole texts would put
    // "2025-12-31T23:59:59" after "2025-12-31" and leave it open.
    EXPECT_TRUE(inClosedBooks("2025-12-31", "2025-12-31T23:59:59"));
    EXPECT_FALSE(inClosedBooks("2025-12-31", "2026-01-01"));
    EXPECT_FALSE(inClosedBooks("", "2020-01-01"));
}

TEST_F(ClosedBooks, NoDatedRecordOnOrBeforeTheDayIsCreatedChangedOrDeleted) {
    ProductInput p;
    p.name = "P";
    productId = createProduct(db, p);
    // Made before the year was closed: one on the closing day, one after it.
    const RecordId oldOrder = createOrder(db, order("2025-12-31"));
    const RecordId newOrder = createOrder(db, order("2026-01-01"));
    ExpenseInput e;
    e.expenseDate = "2025-12-31";
    e.amount = 500;
    const RecordId oldExpense = createExpense(db, e);
    e.expenseDate = "2026-01-05";
    const RecordId newExpense = createExpense(db, e);
    const RecordId oldEntry =
        createInventoryEntry(db, {productId, "2025-06-01", StockMovement::In, 5, ""});
    const RecordId oldDraw = createDraw(db, {"2025-12-01", "draw", 1000, "", ""});
    const RecordId newDraw = createDraw(db, {"2026-02-01", "draw", 1000, "", ""});
    BatchInput lot{productId, "初回", 12, "", {{"製造", 12000}}};
    const RecordId todaysLot = createBatch(db, lot);  // 2026-12-14, today

    close("2025-12-31");
    expectRefused("orders", [&] { createOrder(db, order("2025-12-31")); });
    expectRefused("orders", [&] { createOrderWithNextNumber(db, order("2024-05-01")); });
    // An update is judged by two dates. Here the stored day is closed though the new one is open;
    // in the next call the stored day is open and the new one closed.
    expectRefused("orders", [&] { updateOrder(db, oldOrder, order("2026-03-01")); });
    expectRefused("orders", [&] { updateOrder(db, newOrder, order("2025-12-30")); });
    // This call passes no date, so the stored order date alone decides.
    expectRefused("orders",
                  [&] { updateShopOrderState(db, oldOrder, OrderStatus::Refunded, 0, ""); });
    expectRefused("orders", [&] { deleteOrder(db, oldOrder); });
    expectRefused("order_items", [&] { updateOrder(db, oldOrder, order("2025-12-31")); });
    expectRefused("expenses",
                  [&] { createExpense(db, {.expenseDate = "2025-01-01", .amount = 1}); });
    ExpensePatch back;
    back.expenseDate = std::string("2025-12-31");
    expectRefused("expenses", [&] { updateExpense(db, newExpense, back); });
    ExpensePatch amount;
    amount.amount = 900;
    // The patch leaves the date out, so the expense's stored day decides. The same patch goes
    // through further down for the expense of 2026-01-05.
    expectRefused("expenses", [&] { updateExpense(db, oldExpense, amount); });
    expectRefused("expenses", [&] { deleteExpense(db, oldExpense); });
    expectRefused("inventory_entries", [&] {
        createInventoryEntry(db, {productId, "2025-12-31", StockMovement::Damage, 1, ""});
    });
    expectRefused("inventory_entries", [&] { deleteInventoryEntry(db, oldEntry); });
    expectRefused("draws", [&] { createDraw(db, {"2025-12-31", "repay", 1, "", ""}); });
    DrawPatch drawBack;
    drawBack.drawDate = std::string("2025-11-30");
    expectRefused("draws", [&] { updateDraw(db, newDraw, drawBack); });
    expectRefused("draws", [&] { deleteDraw(db, oldDraw); });
    DrawPatch drawAmount;
    drawAmount.amount = 2000;
    expectRefused("draws", [&] { updateDraw(db, oldDraw, drawAmount); });

    // A category its filed expenses use stays; one only open expenses use may go.
    const RecordId filedCategory = createExpenseCategory(db, {.name = "出店料"});
    const RecordId openCategory = createExpenseCategory(db, {.name = "梱包"});
    updateExpense(db, newExpense, [&] {
        ExpensePatch patch;
        patch.categoryId = openCategory;
        return patch;
    }());
    // Set by SQL because updateExpense refuses a change to this expense once its day is closed.
    db.exec("UPDATE expenses SET category_id = ? WHERE id = ?",
            Json::array({filedCategory, oldExpense}));
    EXPECT_EQ(errorOf([&] { deleteExpenseCategory(db, filedCategory); }),
              "締め日（2025年12月31日）以前の経費が使っているカテゴリーは削除できません");
    // newExpense still uses this category; being used by an open expense does not hold the
    // deletion back.
    EXPECT_NO_THROW(deleteExpenseCategory(db, openCategory));

    // The open books take every kind of write as before.
    EXPECT_NO_THROW(updateOrder(db, newOrder, order("2026-01-02")));
    EXPECT_NO_THROW(updateExpense(db, newExpense, amount));
    EXPECT_NO_THROW(createDraw(db, {"2026-01-01", "draw", 1, "", ""}));
    EXPECT_NO_THROW(updateBatch(db, todaysLot, lot));

    // A lot counts on the day it was made; closing through today closes today's lots.
    setSharedSetting(db, BOOKS_CLOSED_KEY, "2026-12-14");
    // expectRefused looks for the message of 2025-12-31, so the checks under this closing day
    // compare message and rows by hand.
    EXPECT_THAT(errorOf([&] { createBatch(db, lot); }), HasSubstr("締め日（2026年12月14日）"));
    EXPECT_THAT(errorOf([&] { deleteBatch(db, todaysLot); }), HasSubstr("締め日"));
    // Both the quantity and the cost items differ from the stored lot, so a partly applied update
    // would show in one of the two tables.
    BatchInput more = lot;
    more.quantity = 20;
    more.costItems = {{"製造", 30000}};
    const Json filedLot = rows("SELECT * FROM production_batches");
    const Json filedItems = rows("SELECT * FROM batch_cost_items ORDER BY id");
    EXPECT_THAT(errorOf([&] { updateBatch(db, todaysLot, more); }), HasSubstr("締め日"));
    EXPECT_EQ(rows("SELECT * FROM production_batches"), filedLot);
    EXPECT_EQ(rows("SELECT * FROM batch_cost_items ORDER BY id"), filedItems);
    EXPECT_EQ(count("production_batches"), 1);

    // A lot made in the closed year is refused whenever it is typed in; one of the open year
    // may not be moved into it; moving one out of it is refused as well.
    setSharedSetting(db, BOOKS_CLOSED_KEY, "2025-12-31");
    BatchInput made = lot;
    made.producedOn = "2025-12-20";
    expectRefused("production_batches", [&] { createBatch(db, made); });
    expectRefused("production_batches", [&] { updateBatch(db, todaysLot, made); });
    // The day is after the closing day though earlier than today, so the lot is accepted and keeps
    // the day it was given.
    made.producedOn = "2026-01-20";
    const RecordId january = createBatch(db, made);
    EXPECT_EQ(rows("SELECT produced_on FROM production_batches WHERE id = " +
                   std::to_string(january))[0]["produced_on"],
              "2026-01-20");
    // SQL puts the lot into the closed year, which updateBatch has just refused to do. The next
    // check then shows that the stored day blocks an update whose input names no closed day.
    db.exec("UPDATE production_batches SET produced_on = '2025-11-01' WHERE id = ?",
            Json::array({january}));
    expectRefused("production_batches", [&] { updateBatch(db, january, lot); });
    db.exec("DELETE FROM production_batches WHERE id = ?", Json::array({january}));

    // Opening the books again lets the writes through.
    setSharedSetting(db, BOOKS_CLOSED_KEY, "");
    EXPECT_NO_THROW(deleteOrder(db, oldOrder));
    EXPECT_NO_THROW(deleteBatch(db, todaysLot));
}
