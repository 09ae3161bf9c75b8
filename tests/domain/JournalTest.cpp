/*
 * Follows shop records from a snapshot to balanced double-entry bookings and on to the files an
 * export writes. journalEntries books the orders, expenses, draws, lots and household movements of
 * the given days, stockEntries books the filed year ends, and planJournal compares fresh entries
 * with a register of what was written before to find additions and corrections. The register has
 * to be brought up to date after each export, or the next plan repeats the same changes. Apart
 * from the range arithmetic, the tests start from the two products of book().
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "Journal.h"
#include "Snapshot.h"

using namespace korvela;
using namespace korvela::testing;
using domain::JournalEntry;
using domain::JournalLine;

namespace {

const domain::DateRange YEAR{"2026-01-01", "2026-12-31"};

// Only ids and names are set, since the memos quote the names. A test that depends on a price or a
// unit cost has to add it to the returned snapshot.
domain::DataSnapshot book() {
    domain::DataSnapshot data;
    Product shirt;
    shirt.id = 1;
    shirt.name = "Tシャツ";
    Product tote;
    tote.id = 2;
    tote.name = "トート";
    data.products = {shirt, tote};
    return data;
}

// Books the records of 2026 with the default accounts unless told otherwise. The pending flag lets
// orders that are not yet paid into the result.
std::vector<JournalEntry> entriesOf(const domain::DataSnapshot& data, bool pending = false,
                                    const domain::JournalAccounts& accounts = {}) {
    return domain::journalEntries(data, {YEAR}, accounts, {}, pending);
}

}  // namespace

TEST(Journal, AnOrderIsOneBalancedCompoundEntry) {
    domain::DataSnapshot data = book();
    // 4,400 × 2 + 2,000 − 500 discount + 800 shipping, 360 fee.
    Order o = order(10, "2026-03-05", {line(1, 2, 4400), line(2, 1, 2000)}, 500, 800, 360);
    o.paymentMethod = "銀行振込";
    o.customerName = "山田";
    data.orders = {o};
    const std::vector<JournalEntry> entries = entriesOf(data);
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries[0];
    EXPECT_EQ(e.date, "2026-03-05");
    EXPECT_EQ(e.memo, "注文 #10 Tシャツ×2、トート×1");
    EXPECT_EQ(e.partner, "山田");
    // The settlement line takes what the other lines leave open: 11,600 of sales less 500 discount
    // and 360 fee is 10,740, so both sides come to 11,600.
    EXPECT_EQ(e.debit, (std::vector<JournalLine>{
                           {"売上値引高", 500}, {"支払手数料", 360}, {"普通預金", 10740}}));
    // Shipping goes to 売上高 by default: one line with the goods.
    EXPECT_EQ(e.credit, (std::vector<JournalLine>{{"売上高", 11600}}));
    EXPECT_EQ(domain::debitTotal(e), domain::creditTotal(e));
    EXPECT_EQ(e.settlement, "普通預金");
    EXPECT_TRUE(e.settlementOnDebit);
}

TEST(Journal, StatusesDecideWhichOrdersMakeEntries) {
    domain::DataSnapshot data = book();
    // The numbers after the order lines are discount, shipping and fee. Each order differs from
    // the first in one respect that matters here: its status, its date one day before the range,
    // or its lack of lines.
    data.orders = {order(1, "2026-02-01", {line(1, 1, 1000)}),
                   order(2, "2026-02-01", {line(1, 1, 1000)}, 0, 0, 0, OrderStatus::Pending),
                   order(3, "2026-02-01", {line(1, 1, 1000)}, 0, 0, 0, OrderStatus::Refunded),
                   order(4, "2026-02-01", {line(1, 1, 1000)}, 0, 0, 0, OrderStatus::Cancelled),
                   order(5, "2025-12-31", {line(1, 1, 1000)}),  // outside the range
                   order(6, "2026-02-01", {})};                 // nothing to book
    data.orders[1].paymentMethod = "現金";
    // Order 1 alone is booked by default. Asking for pending orders adds order 2, while the
    // refunded, cancelled, out-of-range and empty ones stay out either way.
    ASSERT_EQ(entriesOf(data).size(), 1u);
    const std::vector<JournalEntry> withPending = entriesOf(data, true);
    ASSERT_EQ(withPending.size(), 2u);
    EXPECT_EQ(withPending[1].recordId, 2);
    // Not yet paid: against 売掛金 whatever the method says.
    EXPECT_EQ(withPending[1].debit, (std::vector<JournalLine>{{"売掛金", 1000}}));
}

TEST(Journal, AFeeAboveTheTotalPutsTheSettlementOnTheCreditSide) {
    domain::DataSnapshot data = book();
    data.orders = {order(1, "2026-02-01", {line(1, 1, 100)}, 0, 0, 300)};
    data.orders[0].paymentMethod = "Shopify Payments";
    const JournalEntry e = entriesOf(data).at(0);
    EXPECT_EQ(e.debit, (std::vector<JournalLine>{{"支払手数料", 300}}));
    // 100 of sales less a fee of 300 leaves −200. The amount is not written as a negative debit
    // but as 200 on the other side, which makes 300 on each.
    EXPECT_EQ(e.credit, (std::vector<JournalLine>{{"売上高", 100}, {"売掛金", 200}}));
    EXPECT_FALSE(e.settlementOnDebit);
}

TEST(Journal, ExpensesAndDrawsUseTheChosenAndStatementAccounts) {
    domain::DataSnapshot data = book();
    Expense supplies = expense(1, "2026-04-01", 1200, "梱包材");
    supplies.payee = "文具店";
    supplies.paymentMethod = "現金";
    Expense stock = expense(2, "2026-04-01", 50000, "商品仕入");
    stock.paymentMethod = "クレジットカード";
    stock.productId = 1;
    stock.payee = "工場";
    // With no category passed and an empty payment method, the entry is still made: it falls to 雑費
    // against 現金.
    Expense none = expense(3, "2026-04-01", 700);
    none.paymentMethod = "";
    Expense mine = expense(4, "2026-04-01", 900, "自分の分類");
    // The four expenses share one day and come out in this order, followed by the draws of the
    // next two days. The indexes below rest on that.
    data.expenses = {supplies, stock, none, mine};
    Draw draw{1, "2026-04-02", "draw", 30000, "銀行振込", "生活費", "", ""};
    Draw repay{2, "2026-04-03", "repay", 5000, "現金", "", "", ""};
    data.draws = {draw, repay};

    domain::JournalAccounts accounts;
    // The map goes from category name to account, and here gives an account to a category of the
    // owner's own making.
    accounts.categories["自分の分類"] = "研究開発費";
    const std::vector<JournalEntry> entries = entriesOf(data, false, accounts);
    ASSERT_EQ(entries.size(), 6u);
    using Pair = std::pair<std::string, std::string>;
    // Looks at the first line of each side only; at() throws if a side is empty, which fails the
    // test instead of reading past the end.
    const auto lines = [](const JournalEntry& e) {
        return Pair(e.debit.at(0).account, e.credit.at(0).account);
    };
    EXPECT_EQ(lines(entries[0]), Pair("荷造運賃", "現金"));
    EXPECT_EQ(entries[0].memo, "文具店");
    EXPECT_EQ(lines(entries[1]), Pair("仕入高", "未払金"));
    EXPECT_EQ(entries[1].memo, "工場 Tシャツ");
    EXPECT_EQ(lines(entries[2]), Pair("雑費", "現金"));
    EXPECT_EQ(lines(entries[3]), Pair("研究開発費", "現金"));
    EXPECT_EQ(lines(entries[4]), Pair("事業主貸", "普通預金"));
    EXPECT_EQ(entries[4].memo, "事業主への引出 生活費");
    // A repayment brings money in, so cash is debited. The draw before it is the mirror image,
    // with the bank on the credit side.
    EXPECT_EQ(lines(entries[5]), Pair("現金", "事業主借"));
    EXPECT_TRUE(entries[5].settlementOnDebit);
    for (const JournalEntry& e : entries) EXPECT_EQ(domain::debitTotal(e), domain::creditTotal(e));

    // The owner's own account for purchases wins over the usual 仕入高.
    accounts.categories["商品仕入"] = "商品";
    // Entry 1 is the same stock purchase as above; the chosen account changes its debit side and
    // leaves 未払金 alone.
    EXPECT_EQ(lines(entriesOf(data, false, accounts).at(1)), Pair("商品", "未払金"));
}

TEST(Journal, OnlyTheDaysOfTheGivenRangesCount) {
    domain::DataSnapshot data = book();
    // Listed newest first on purpose: the entries are expected in date order, 1 before 3. Order 2
    // falls in the gap between the two ranges, so a booking from the first start to the last end
    // would wrongly include it.
    data.orders = {order(3, "2026-03-31", {line(1, 1, 100)}),
                   order(2, "2026-02-15", {line(1, 1, 100)}),
                   order(1, "2026-01-31", {line(1, 1, 100)})};
    const std::vector<JournalEntry> entries = domain::journalEntries(
        data, {{"2026-01-01", "2026-01-31"}, {"2026-03-01", "2026-03-31"}}, {}, {}, false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].recordId, 1);
    EXPECT_EQ(entries[1].recordId, 3);
}

TEST(Journal, UncoveredRangesAreTheDaysNoEarlierExportHolds) {
    using R = domain::DateRange;
    struct Case {
        R wanted;
        std::vector<R> covered;
        std::vector<R> expected;
    };
    // Both ends of a range count, so what is left starts the day after a covered end and stops the
    // day before the next covered start. The covered ranges may be unsorted, overlap each other or
    // reach beyond the wanted one: January to June and March to 30 December together leave just 31
    // December, a range of one day. Full cover gives an empty list, not an empty range.
    const Case cases[] = {
        {YEAR, {}, {YEAR}},
        {YEAR, {{"2025-01-01", "2025-12-31"}}, {YEAR}},
        {YEAR, {{"2026-01-01", "2026-03-31"}}, {{"2026-04-01", "2026-12-31"}}},
        {YEAR, {{"2025-12-01", "2027-01-31"}}, {}},
        {YEAR,
         {{"2026-07-01", "2026-07-31"}, {"2026-02-01", "2026-02-28"}},
         {{"2026-01-01", "2026-01-31"},
          {"2026-03-01", "2026-06-30"},
          {"2026-08-01", "2026-12-31"}}},
        {YEAR,
         {{"2026-01-01", "2026-06-30"}, {"2026-03-01", "2026-12-30"}},
         {{"2026-12-31", "2026-12-31"}}},
        {{"2026-03-01", "2026-03-01"}, {{"2026-03-01", "2026-03-01"}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<R> got = domain::uncoveredRanges(c.wanted, c.covered);
        EXPECT_EQ(got, c.expected) << c.wanted.start << " with " << c.covered.size();
    }
}

// Export, then add, change and delete records on exported days, then export again: the
// second file holds the new entries and the corrections only, and both files together come
// to what the books say now, account by account.
TEST(Journal, ALaterExportCarriesWhatChangedOnExportedDaysAsCorrections) {
    const domain::DateRange first{"2026-01-01", "2026-06-30"};
    domain::DataSnapshot data = book();
    data.orders = {order(1, "2026-02-01", {line(1, 1, 3000)}),
                   order(2, "2026-03-01", {line(2, 2, 2000)}),
                   order(3, "2026-04-01", {line(1, 1, 3000)})};
    data.expenses = {expense(7, "2026-05-01", 1200, "送料")};
    // Captures the snapshot by reference, so each call books the records as they are at that
    // moment. The edits made further down reach the later plans through this.
    const auto entries = [&](const std::vector<domain::DateRange>& days) {
        return domain::journalEntries(data, days, {}, {}, false);
    };
    std::map<domain::WrittenKey, domain::WrittenRecord> written;
    // Stands in for the stored register: folds a plan's lines into one record per source and
    // record id. Lines are applied in order and the last one wins, so a record ends up with its
    // latest kind, version and entry.
    const auto keep = [&](const domain::JournalPlan& plan) {
        for (const auto& line : plan.register_) {
            domain::WrittenRecord& w = written[{line.source, line.recordId}];
            // The comparison adds 1 for an "add" line and 0 for others, so the count keeps growing
            // over several exports while the fields below are replaced.
            w.adds += line.kind == "add";
            w.kind = line.kind;
            w.version = line.version;
            w.entry = line.entry;
        }
    };
    // Each account's balance (debit minus credit) over the given entries.
    const auto balances = [](const std::vector<JournalEntry>& all) {
        std::map<std::string, Yen> b;
        for (const JournalEntry& e : all) {
            for (const JournalLine& l : e.debit) b[l.account] += l.amount;
            for (const JournalLine& l : e.credit) b[l.account] -= l.amount;
        }
        // An account that was booked and fully taken back ends at 0. Dropping it makes the map
        // equal to one from books where that account never came up.
        std::erase_if(b, [](const auto& kv) { return kv.second == 0; });
        return b;
    };

    const domain::JournalPlan one = domain::planJournal(
        entries({first}), written, {first}, {}, "2026-07-01", domain::CorrectionDay::ExportDay);
    // The register is empty and no day was exported yet, so three orders and one expense are all
    // plain additions.
    EXPECT_EQ(one.added, 4);
    EXPECT_EQ(one.entries.size(), 4u);
    keep(one);
    // Nothing changed: nothing to write.
    EXPECT_TRUE(domain::planJournal(entries({first}), written, {first}, {first}, "2026-07-01",
                                    domain::CorrectionDay::ExportDay)
                    .entries.empty());

    // Late: an expense on an exported day, a price corrected, an order refunded, a new sale.
    data.expenses.push_back(expense(8, "2026-02-10", 500, "送料"));
    // Order 2 has two pieces, so its sale goes from 4,000 to 5,000.
    data.orders[1].items[0].unitPrice = 2500;
    data.orders[2].status = OrderStatus::Refunded;
    data.orders.push_back(order(4, "2026-08-01", {line(2, 1, 2000)}));
    const domain::DateRange second{"2026-07-01", "2026-09-30"};
    // The days already exported have to be looked at again along with the new quarter; with the
    // quarter alone, the changes in the first half year would go unnoticed.
    const std::vector<domain::DateRange> days = domain::consideredDays(second, {first});
    ASSERT_EQ(days.size(), 1u);  // the exported half year and the new quarter touch
    EXPECT_EQ(days[0].start, "2026-01-01");
    EXPECT_EQ(days[0].end, "2026-09-30");
    // The exported days passed here separate late from new: expense 8 of 10 February lies within
    // them and counts as late, order 4 of 1 August does not.
    const domain::JournalPlan two = domain::planJournal(
        entries(days), written, days, {first}, "2026-10-01", domain::CorrectionDay::ExportDay);
    EXPECT_EQ(two.added, 1);
    EXPECT_EQ(two.lateAdded, 1);
    EXPECT_EQ(two.changed, 1);
    EXPECT_EQ(two.deleted, 1);
    // One new sale, one late expense, a reversal and a new booking for the changed price, and a
    // single reversal for the refund.
    EXPECT_EQ(two.entries.size(), 1u + 1u + 2u + 1u);
    for (const JournalEntry& e : two.entries)
        EXPECT_EQ(domain::debitTotal(e), domain::creditTotal(e)) << e.memo;
    // The corrections are dated on the export day and name the entry they take back.
    std::size_t corrections = 0;
    for (const JournalEntry& e : two.entries)
        if (e.memo.starts_with("取消 ") || e.memo.starts_with("訂正 ")) {
            ++corrections;
            EXPECT_EQ(e.date, "2026-10-01") << e.memo;
        }
    // Two for the changed order and one for the refunded order. The new sale and the late expense
    // take nothing back and carry no such prefix.
    EXPECT_EQ(corrections, 3u);
    std::vector<JournalEntry> both = one.entries;
    both.insert(both.end(), two.entries.begin(), two.entries.end());
    // For order 2 the two files hold 4,000, −4,000 and 5,000, which is the 5,000 a fresh booking
    // gives. Order 3 cancels itself out, as a refunded order has no entry in the fresh booking.
    EXPECT_EQ(balances(both), balances(entries(days)));

    // On the record's day instead: the reversal keeps the day of what it takes back.
    keep(two);
    // The second plan is in the register by now, so this price is the only difference left. It
    // needs two entries, a reversal and the corrected sale, and both carry 1 February instead of
    // the export day.
    data.orders[0].items[0].unitPrice = 3300;
    const domain::JournalPlan three =
        domain::planJournal(entries(days), written, days, {first, second}, "2026-10-02",
                            domain::CorrectionDay::RecordDay);
    ASSERT_EQ(three.entries.size(), 2u);
    EXPECT_EQ(three.entries[0].date, "2026-02-01");
    EXPECT_EQ(three.entries[1].date, "2026-02-01");
}

// A lot is the purchase: 仕入高 against 買掛金 on its day; the payment linked to it settles
// 買掛金 from the bank instead of booking a second 仕入高. With or without the payment, 仕入高
// is the lot's cost once.
TEST(Journal, ALotIsOnePurchaseAndItsLinkedPaymentSettlesIt) {
    domain::DataSnapshot data = book();
    ProductionBatch lot;
    lot.id = 40;
    lot.productId = 1;
    lot.batchName = "初回";
    lot.quantity = 12;
    lot.producedOn = "2026-03-01";
    // The 12,000 is the cost of the whole lot, not of a piece: with 12 pieces the purchase is
    // still booked at 12,000.
    lot.costItems = {{1, 40, "製造", 12000, 0}};
    data.batchesByProduct[1] = {lot};
    // Nets one account as debits minus credits, so an amount owed or paid out shows as a negative
    // number.
    const auto total = [](const std::vector<JournalEntry>& entries, const std::string& account) {
        Yen sum = 0;
        for (const JournalEntry& e : entries) {
            for (const JournalLine& l : e.debit) sum += l.account == account ? l.amount : 0;
            for (const JournalLine& l : e.credit) sum -= l.account == account ? l.amount : 0;
        }
        return sum;
    };
    std::vector<JournalEntry> entries = entriesOf(data);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].date, "2026-03-01");
    EXPECT_EQ(entries[0].source, domain::JournalSource::Lot);
    EXPECT_EQ(entries[0].memo, "仕入 Tシャツ 初回 12個");
    EXPECT_EQ(total(entries, "仕入高"), 12000);
    EXPECT_EQ(total(entries, "買掛金"), -12000);  // owed

    Expense paid = expense(41, "2026-03-20", 12000, "商品仕入");
    paid.paymentMethod = "銀行振込";
    // Matches the lot's id, and this link is what turns the payment's debit from 仕入高 into 買掛金.
    paid.batchId = 40;
    data.expenses = {paid};
    entries = entriesOf(data);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(total(entries, "仕入高"), 12000);
    // −12,000 from the lot and +12,000 from the payment.
    EXPECT_EQ(total(entries, "買掛金"), 0);  // settled
    EXPECT_EQ(total(entries, "普通預金"), -12000);
}

// A closed year's 棚卸 as filed: its closing stock on its last day, the same value opening the
// next year on its first day, each only where its day is exported.
TEST(Journal, AClosedYearsStockIsBookedAsFiled) {
    domain::DataSnapshot data = book();
    domain::FiledYear year{"2025-01-01", "2025-12-31", "latest", {{}, 37000}};
    data.filed.years = {year};
    // The range runs across the year end, so it holds both the closing day and the day after it.
    const std::vector<JournalEntry> both =
        domain::stockEntries(data, {{"2025-12-01", "2026-01-31"}}, {});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].date, "2025-12-31");
    EXPECT_EQ(both[0].debit, (std::vector<JournalLine>{{"商品", 37000}}));
    EXPECT_EQ(both[0].credit, (std::vector<JournalLine>{{"期末商品棚卸高", 37000}}));
    EXPECT_EQ(both[1].date, "2026-01-01");
    EXPECT_EQ(both[1].debit, (std::vector<JournalLine>{{"期首商品棚卸高", 37000}}));
    EXPECT_EQ(both[1].credit, (std::vector<JournalLine>{{"商品", 37000}}));
    // The register finds a record by source and record id. Two entries from one filed year
    // therefore need ids of their own, or one could take the other's place.
    EXPECT_NE(both[0].recordId, both[1].recordId);
    // Neither 31 December nor 1 January lies in this range, so the filed year yields nothing.
    EXPECT_EQ(domain::stockEntries(data, {{"2026-02-01", "2026-12-31"}}, {}).size(), 0u);
}

// Goods taken for own use or given away: 事業主貸 / 家事消費等 at the larger of the piece's
// cost and 70 % of its price, as the year end counts them.
TEST(Journal, HouseholdUseIsTheOwnersAtTheYearEndsValue) {
    domain::DataSnapshot data = book();
    data.products[0].price = 1000;
    data.unitCosts[1] = 600;
    InventoryEntry taken;
    taken.id = 70;
    taken.productId = 1;
    taken.entryDate = "2026-08-01";
    taken.type = StockMovement::Household;
    taken.quantity = 3;
    data.inventoryEntries = {taken};
    const std::vector<JournalEntry> entries = entriesOf(data);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, domain::JournalSource::Household);
    EXPECT_EQ(entries[0].memo, "家事消費・贈答 Tシャツ×3");
    // 70 % of the price 1,000 is 700, more than the cost of 600, and three pieces make 2,100. At
    // cost it would be 1,800.
    EXPECT_EQ(entries[0].debit, (std::vector<JournalLine>{{"事業主貸", 2100}}));
    EXPECT_EQ(entries[0].credit, (std::vector<JournalLine>{{"家事消費等", 2100}}));
}
