/*
 * Builds double-entry journal entries from orders, expenses, draws, household use and lots, and
 * separate ones from the filed closing stock. The builders place amounts with post, which resolves
 * signs, and finish with keep, which nets accounts and drops empty entries. planJournal compares
 * such entries with those written before, matching them by source and record id and detecting
 * changes by entryVersion, and returns what to write along with the new register records.
 * consideredDays and uncoveredRanges work out day ranges; both compare days as ISO text, so dates
 * must be YYYY-MM-DD.
 */
#include "Journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>
#include <unordered_map>

#include "CostModel.h"
#include "Dates.h"
#include "Snapshot.h"
#include "YearEnd.h"

namespace korvela::domain {

namespace {

// An account chosen but left empty counts as not chosen. The result refers into the map or to
// `fallback`, so both must outlive its use.
const std::string& chosenOr(const std::map<std::string, std::string>& chosen,
                            const std::string& key, const std::string& fallback) {
    const auto found = chosen.find(key);
    return found == chosen.end() || found->second.empty() ? fallback : found->second;
}

// Adds `amount` to `account` on the side its sign gives: a negative amount belongs on the
// other side. Lines of one account on one side are one line.
void post(std::vector<JournalLine>& side, std::vector<JournalLine>& other,
          const std::string& account, Yen amount) {
    if (amount == 0) return;
    // Line amounts thus stay positive: a discount of -500 meant for the debit side becomes 500 on
    // the credit side.
    std::vector<JournalLine>& to = amount > 0 ? side : other;
    const Yen value = amount > 0 ? amount : -amount;
    for (JournalLine& line : to)
        if (line.account == account) {
            line.amount += value;
            return;
        }
    to.push_back({account, value});
}

// Lines of one account on both sides net out to the side with more.
void netOut(JournalEntry& entry) {
    // Both sides lose the same amount, so a balanced entry stays balanced: 300 debit and 1,000
    // credit on one account leave 700 credit. Emptied lines are erased after the loops, since
    // erasing inside them would invalidate the iteration.
    for (JournalLine& d : entry.debit)
        for (JournalLine& c : entry.credit)
            if (d.account == c.account) {
                const Yen both = std::min(d.amount, c.amount);
                d.amount -= both;
                c.amount -= both;
            }
    const auto empty = [](const JournalLine& l) { return l.amount == 0; };
    std::erase_if(entry.debit, empty);
    std::erase_if(entry.credit, empty);
}

// Gives a meaningful answer only after netOut, which may have removed the account from one side.
bool settlementOn(const std::vector<JournalLine>& side, const std::string& account) {
    return std::any_of(side.begin(), side.end(),
                       [&](const JournalLine& l) { return l.account == account; });
}

std::string productsText(const Order& order,
                         const std::unordered_map<RecordId, const Product*>& products) {
    std::string text;
    for (const OrderItem& item : order.items) {
        const auto found = products.find(item.productId);
        // An item whose product is no longer in the list is still named by its id, so the memo
        // does not lose a line of the order.
        const std::string name = found != products.end()
                                     ? found->second->name
                                     : "商品 #" + std::to_string(item.productId);
        text += (text.empty() ? "" : "、") + name + "×" + std::to_string(item.quantity);
    }
    return text;
}

// The entry once its lines are netted, unless nothing is left of it. The settlement is on
// the debit side unless it landed on the credit side (money paid, or a fee above the sale).
void keep(JournalEntry e, std::vector<JournalEntry>& entries) {
    netOut(e);
    if (e.debit.empty() && e.credit.empty()) return;
    // Tests the credit side only: when the settlement line was netted away altogether, this still
    // says debit.
    e.settlementOnDebit = !settlementOn(e.credit, e.settlement);
    entries.push_back(std::move(e));
}

// The declaration order of JournalSource decides how entries of one day are sorted, so reordering
// the enumerators reorders the journal.
int sourceRank(JournalSource source) {
    return static_cast<int>(source);
}

}  // namespace

// A payment method without an account of its own leaves the money in receivables.
std::string receivedAccount(const JournalAccounts& accounts, const std::string& method) {
    return chosenOr(accounts.received, method, accounts.receivable);
}

std::string paidAccount(const JournalAccounts& accounts, const std::string& method) {
    return chosenOr(accounts.paid, method, accounts.paidDefault);
}

// The first match wins: the owner's account for the category, the purchases account for the
// purchase category, the owner's statement line, then the line statementLineOf finds. Without a
// category, or when nothing matches, the result is 雑費.
std::string expenseAccount(const JournalAccounts& accounts,
                           const std::optional<std::string>& category,
                           const std::map<std::string, std::string>& statementChoices) {
    if (!category) return "雑費";
    // Looked up before the purchase category is tested, so an account the owner set for that
    // category beats accounts.purchases.
    if (const auto own = accounts.categories.find(*category);
        own != accounts.categories.end() && !own->second.empty())
        return own->second;
    if (*category == PURCHASE_CATEGORY) return accounts.purchases;
    // The owner's line may be one of the statement's free lines: it is an account all the same.
    if (const auto line = statementChoices.find(*category);
        line != statementChoices.end() && !line->second.empty())
        return line->second;
    return statementLineOf(*category, statementChoices).value_or("雑費");
}

namespace {

Yen sideTotal(const std::vector<JournalLine>& side) {
    Yen total = 0;
    for (const JournalLine& l : side) total += l.amount;
    return total;
}

}  // namespace

Yen debitTotal(const JournalEntry& entry) {
    return sideTotal(entry.debit);
}

Yen creditTotal(const JournalEntry& entry) {
    return sideTotal(entry.credit);
}

// Each source is filtered by its own date against `ranges` and turned into at most one entry per
// record. Stock entries are not among them; stockEntries makes those.
std::vector<JournalEntry> journalEntries(const DataSnapshot& data,
                                         const std::vector<DateRange>& ranges,
                                         const JournalAccounts& accounts,
                                         const std::map<std::string, std::string>& statementChoices,
                                         bool includePending) {
    const auto inRanges = [&](std::string_view day) { return isInAnyRange(day, ranges); };
    std::unordered_map<RecordId, const Product*> products;
    // Holds pointers into data.products, so the snapshot must not change while the entries are
    // built.
    for (const Product& p : data.products) products.emplace(p.id, &p);

    std::vector<JournalEntry> entries;
    for (const Order& order : data.orders) {
        // Pending orders join only on request; refunded and cancelled ones are left out in either
        // case.
        const bool pending = order.status == OrderStatus::Pending;
        if (order.status != OrderStatus::Paid && !(pending && includePending)) continue;
        if (!inRanges(order.orderDate)) continue;
        JournalEntry e;
        e.date = order.orderDate.substr(0, 10);
        e.source = JournalSource::Order;
        e.recordId = order.id;
        e.number = order.orderNumber;
        e.partner = order.customerName;
        e.method = order.paymentMethod;
        const std::string items = productsText(order, products);
        e.memo = "注文 " + order.orderNumber + (items.empty() ? "" : " " + items);
        // A pending order is still owed, so it goes to receivables whatever payment method it
        // names.
        e.settlement =
            pending ? accounts.receivable : receivedAccount(accounts, order.paymentMethod);
        const Yen goods = orderGoodsTotal(order);
        post(e.credit, e.debit, accounts.sales, goods);
        post(e.credit, e.debit, accounts.shipping, order.shippingIncome);
        post(e.debit, e.credit, accounts.discount, order.discount);
        post(e.debit, e.credit, accounts.fee, order.paymentFee);
        // The settlement takes what is left, which makes the sides equal. Goods 10,000, shipping
        // 800, discount 500 and fee 300 settle at 10,000, with 10,800 on each side. With goods 300
        // and a fee of 400 it is -100, which post puts on the credit side.
        post(e.debit, e.credit, e.settlement,
             goods + order.shippingIncome - order.discount - order.paymentFee);
        keep(std::move(e), entries);
    }
    for (const Expense& expense : data.expenses) {
        if (!inRanges(expense.expenseDate) || expense.amount == 0) continue;
        JournalEntry e;
        e.date = expense.expenseDate.substr(0, 10);
        e.source = JournalSource::Expense;
        e.recordId = expense.id;
        e.partner = expense.payee;
        e.method = expense.paymentMethod;
        std::string memo = expense.payee;
        if (expense.productId) {
            const auto found = products.find(*expense.productId);
            if (found != products.end()) memo += (memo.empty() ? "" : " ") + found->second->name;
        }
        if (!expense.memo.empty()) memo += (memo.empty() ? "" : " ") + expense.memo;
        // The memo is made of payee, product name and note; the category name stands in only when
        // all three are empty.
        e.memo = memo.empty() ? expense.categoryName.value_or("経費") : memo;
        e.settlement = paidAccount(accounts, expense.paymentMethod);
        // A lot's payment settles what is owed for it: the lot is the purchase, once.
        post(e.debit, e.credit,
             paysForLot(expense) ? accounts.payable
                                 : expenseAccount(accounts, expense.categoryName, statementChoices),
             expense.amount);
        // An expense below zero flips both of its lines, so the paying account is debited instead.
        post(e.credit, e.debit, e.settlement, expense.amount);
        keep(std::move(e), entries);
    }
    for (const Draw& draw : data.draws) {
        if (!inRanges(draw.drawDate) || draw.amount == 0) continue;
        JournalEntry e;
        e.date = draw.drawDate.substr(0, 10);
        e.source = JournalSource::Draw;
        e.recordId = draw.id;
        e.method = draw.method;
        // Every kind other than "repay" is a draw, the same rule drawNetByMonth follows.
        const bool repay = draw.kind == "repay";
        e.memo = std::string(repay ? "事業主からの戻入" : "事業主への引出") +
                 (draw.note.empty() ? "" : " " + draw.note);
        e.settlement = paidAccount(accounts, draw.method);
        if (repay) {
            post(e.debit, e.credit, e.settlement, draw.amount);
            post(e.credit, e.debit, accounts.repay, draw.amount);
        } else {
            post(e.debit, e.credit, accounts.draw, draw.amount);
            post(e.credit, e.debit, e.settlement, draw.amount);
        }
        keep(std::move(e), entries);
    }
    // Goods taken for own use or given away: the owner's, at the value the year end counts.
    for (const InventoryEntry& movement : data.inventoryEntries) {
        if (movement.type != StockMovement::Household || !inRanges(movement.entryDate)) continue;
        const auto product = products.find(movement.productId);
        const Yen price = product == products.end() ? 0 : product->second->price;
        // The movement may be stored with either sign; only its size counts. The unit cost is the
        // one of the movement's day, and a product not in the list has price 0. If the value comes
        // to 0, keep drops the entry.
        const Yen value =
            std::llabs(movement.quantity) *
            householdUseValue(data.unitCostOn(movement.productId, movement.entryDate), price);
        JournalEntry e;
        e.date = movement.entryDate.substr(0, 10);
        e.source = JournalSource::Household;
        e.recordId = movement.id;
        e.memo = "家事消費・贈答 " +
                 (product == products.end() ? std::string("商品") : product->second->name) + "×" +
                 std::to_string(std::llabs(movement.quantity));
        e.settlement = accounts.draw;
        post(e.debit, e.credit, accounts.draw, value);
        post(e.credit, e.debit, accounts.householdUse, value);
        keep(std::move(e), entries);
    }
    // Each lot is a purchase on its day, owed until its payments settle it.
    for (const Product& product : data.products) {
        // Lots are reached through the product list because the memo needs the product's name;
        // lots filed under an id that is not in the list make no entry.
        const auto lots = data.batchesByProduct.find(product.id);
        if (lots == data.batchesByProduct.end()) continue;
        for (const ProductionBatch& lot : lots->second) {
            // The day the year end counts it on (a lot from before lots had days: its local
            // day of record).
            const std::string day = lotDate(lot, systemClock());
            const Yen cost = batchTotalCost(lot);
            if (!inRanges(day) || cost == 0) continue;
            JournalEntry e;
            e.date = day;
            e.source = JournalSource::Lot;
            e.recordId = lot.id;
            e.memo = "仕入 " + product.name + " " + lot.batchName + " " +
                     std::to_string(lot.quantity) + "個";
            e.settlement = accounts.payable;
            post(e.debit, e.credit, accounts.purchases, cost);
            // An expense that pays for a lot debits this same payable account, so the cost reaches
            // purchases once, on the lot's day, and not again on payment.
            post(e.credit, e.debit, accounts.payable, cost);
            keep(std::move(e), entries);
        }
    }
    // Source and record id break ties within a day, so the result does not depend on the order in
    // which the sources were read above.
    std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
        return std::tuple(a.date, sourceRank(a.source), a.recordId) <
               std::tuple(b.date, sourceRank(b.source), b.recordId);
    });
    return entries;
}

// Each filed year with stock gives two entries: closing stock on its last day and opening stock on
// the day after. The entries follow the order of the filed years and are not sorted again.
std::vector<JournalEntry> stockEntries(const DataSnapshot& data,
                                       const std::vector<DateRange>& ranges,
                                       const JournalAccounts& accounts) {
    std::vector<JournalEntry> entries;
    for (const FiledYear& year : data.filed.years) {
        const auto end = parseDate(year.end);
        // The end must be a real day, because the next day is computed from it and the ids are cut
        // from its text.
        if (!end || year.stock.total <= 0) continue;
        const std::string next = isoDate(addDays(*end, 1));
        // Stock has no record of its own, so the date serves as the id: 2026-12-31 gives 20261231
        // and the next day 20270101. Being the same on every run, it lets planJournal recognise
        // the entry again.
        const auto idOf = [](const std::string& day) {
            return RecordId(std::stoll(day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2)));
        };
        // The two days are tested separately, so a range ending on the year's last day takes the
        // closing entry without the opening one.
        if (isInAnyRange(year.end, ranges)) {
            JournalEntry e;
            e.date = year.end;
            e.source = JournalSource::Stock;
            e.recordId = idOf(year.end);
            e.memo = "期末棚卸 " + year.start + "〜" + year.end;
            e.settlement = accounts.inventory;
            post(e.debit, e.credit, accounts.inventory, year.stock.total);
            post(e.credit, e.debit, accounts.closingStock, year.stock.total);
            keep(std::move(e), entries);
        }
        if (isInAnyRange(next, ranges)) {
            JournalEntry e;
            e.date = next;
            e.source = JournalSource::Stock;
            e.recordId = idOf(next);
            e.memo = "期首棚卸 " + year.end + "の期末棚卸高";
            e.settlement = accounts.inventory;
            // Takes the same total out of inventory that the closing entry put in: 300,000 debited
            // on the last day is credited on the next.
            post(e.debit, e.credit, accounts.openingStock, year.stock.total);
            post(e.credit, e.debit, accounts.inventory, year.stock.total);
            keep(std::move(e), entries);
        }
    }
    return entries;
}

std::string_view journalProductName(std::string_view formatKey) {
    if (formatKey == "yayoi") return "弥生会計";
    if (formatKey == "moneyforward") return "マネーフォワード クラウド会計";
    if (formatKey == "freee") return "freee会計";
    // An unknown key is its own name. The view then points at the caller's text and is valid only
    // as long as that text is.
    return formatKey;
}

// These words are the text form that journalSourceOfKey reads back, so changing one makes text
// holding the old word unreadable.
std::string_view journalSourceKey(JournalSource source) {
    switch (source) {
        case JournalSource::Order:
            return "order";
        case JournalSource::Expense:
            return "expense";
        case JournalSource::Draw:
            return "draw";
        case JournalSource::Lot:
            return "lot";
        case JournalSource::Stock:
            return "stock";
        case JournalSource::Household:
            return "household";
    }
    return "order";
}

std::optional<JournalSource> journalSourceOfKey(std::string_view key) {
    // Searches through journalSourceKey, so the words stand in one place only. A new source must
    // be added to this list too, or its key will not be read back.
    for (JournalSource s : {JournalSource::Order, JournalSource::Expense, JournalSource::Draw,
                            JournalSource::Lot, JournalSource::Stock, JournalSource::Household})
        if (journalSourceKey(s) == key) return s;
    return std::nullopt;
}

std::string entryVersion(const JournalEntry& entry) {
    // FNV-1a over every field a file writes, each ended by a separator no text holds.
    std::uint64_t hash = 1469598103934665603ULL;
    const auto add = [&](std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        // Without an end mark, "ab" followed by "c" would hash the same as "a" followed by "bc".
        hash ^= 0x1F;
        hash *= 1099511628211ULL;
    };
    // Field order is part of the result: reordering or adding fields changes the version of every
    // entry, and planJournal would then correct all those already written. The payment method is
    // left out, so it matters only where it changes the settlement account or another hashed
    // field.
    add(entry.date);
    add(entry.number);
    add(entry.partner);
    add(entry.memo);
    add(entry.settlement);
    add(entry.settlementOnDebit ? "d" : "c");
    for (const auto* side : {&entry.debit, &entry.credit}) {
        // Marks where each side begins, so a line moved from debit to credit changes the version.
        add("|");
        for (const JournalLine& line : *side) {
            add(line.account);
            add(std::to_string(line.amount));
        }
    }
    // Sixteen hex digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

namespace {

// The entry that takes `original` back: its sides swapped, dated as the owner chose, with a
// 摘要 that names the entry it reverses.
JournalEntry reversalOf(const JournalEntry& original, const std::string& day) {
    // Amounts stay positive; swapping the sides is what cancels the original. The copy keeps
    // source, record id, number and partner, so the reversal still points to the same record.
    JournalEntry r = original;
    r.date = day;
    std::swap(r.debit, r.credit);
    r.settlementOnDebit = !original.settlementOnDebit;
    r.memo = "取消 " + original.date + "の仕訳 " + original.memo;
    return r;
}

}  // namespace

// Produces two results together: `entries` is what goes into the file, including reversals, while
// `register_` records the latest state of each record for the next comparison. An entry with an
// unchanged version appears in neither.
JournalPlan planJournal(const std::vector<JournalEntry>& current,
                        const std::map<WrittenKey, WrittenRecord>& written,
                        const std::vector<DateRange>& considered,
                        const std::vector<DateRange>& exportedBefore, const std::string& today,
                        CorrectionDay when) {
    JournalPlan plan;
    std::set<WrittenKey> seen;
    for (const JournalEntry& e : current) {
        // The source belongs to the key because ids of different sources may coincide, such as
        // order 5 and expense 5.
        const WrittenKey key{e.source, e.recordId};
        seen.insert(key);
        const std::string version = entryVersion(e);
        const auto w = written.find(key);
        if (w == written.end() || w->second.kind == "delete") {
            // Written for the first time, or again after it was taken back.
            plan.entries.push_back(e);
            plan.register_.push_back(
                {e.source, e.recordId, w == written.end() ? "add" : "change", version, e});
            // An entry dated in days exported earlier is counted apart as late, though it is
            // written in the same way.
            ++(isInAnyRange(e.date, exportedBefore) ? plan.lateAdded : plan.added);
            continue;
        }
        if (w->second.version == version) continue;
        // Changed since: what was written is taken back, then the entry as it is now.
        const JournalEntry& before = w->second.entry;
        // The reversal is built from the entry as it was written, not as it is now, so it cancels
        // exactly the amounts and accounts in the earlier file.
        plan.entries.push_back(
            reversalOf(before, when == CorrectionDay::ExportDay ? today : before.date));
        JournalEntry now = e;
        if (when == CorrectionDay::ExportDay) now.date = today;
        now.memo = "訂正 " + before.date + "の仕訳 " + e.memo;
        plan.entries.push_back(std::move(now));
        // Registers `e` itself, not the redated copy with the 訂正 memo. The stored version and
        // entry must match what the next run builds from the data, or the same correction would be
        // written again.
        plan.register_.push_back({e.source, e.recordId, "change", version, e});
        ++plan.changed;
    }
    for (const auto& [key, w] : written) {
        // Being absent from `current` means gone only on the days considered; without that test,
        // written entries of other days would be reversed. Records already taken back are skipped,
        // so they are not reversed twice.
        if (w.kind == "delete" || seen.contains(key) || !isInAnyRange(w.entry.date, considered))
            continue;
        // Gone, or no entry any more (refunded, cancelled, 0 yen): taken back.
        plan.entries.push_back(
            reversalOf(w.entry, when == CorrectionDay::ExportDay ? today : w.entry.date));
        // Keeps the last written entry in the register; the "delete" kind makes a record that
        // returns later count as not written.
        plan.register_.push_back({key.first, key.second, "delete", "deleted", w.entry});
        ++plan.deleted;
    }
    // A stable sort keeps each reversal ahead of its correction when both carry the same date, as
    // they were added in that order.
    std::stable_sort(plan.entries.begin(), plan.entries.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.date < b.date; });
    return plan;
}

// Joins the range with the days already covered up to its end, so that earlier exports are
// compared again. The range 2026-03-01 to 2026-03-31 with January and February covered gives one
// range from 2026-01-01 to 2026-03-31.
std::vector<DateRange> consideredDays(const DateRange& range,
                                      const std::vector<DateRange>& covered) {
    std::vector<DateRange> all{range};
    // Unreadable or reversed ranges and those starting after the range are ignored; one reaching
    // beyond its end is cut there.
    for (const DateRange& c : covered)
        if (parseDate(c.start) && parseDate(c.end) && c.start <= c.end && c.start <= range.end)
            all.push_back({c.start, std::min(c.end, range.end)});
    std::sort(all.begin(), all.end(),
              [](const DateRange& a, const DateRange& b) { return a.start < b.start; });
    std::vector<DateRange> merged;
    for (const DateRange& r : all) {
        const auto start = parseDate(r.start);
        // Stepping back one day joins neighbours as well as overlaps: a start of 2026-02-01 meets
        // an end of 2026-01-31.
        if (!merged.empty() && start && isoDate(addDays(*start, -1)) <= merged.back().end) {
            // The larger end is kept, as a range lying inside the previous one would otherwise
            // shorten it.
            merged.back().end = std::max(merged.back().end, r.end);
            continue;
        }
        merged.push_back(r);
    }
    return merged;
}

// Walks the covered ranges by start and collects the days between them. For 2026-04-01 to
// 2026-04-30 with 04-05 to 04-10 and 04-08 to 04-20 covered, the gaps are 04-01 to 04-04 and 04-21
// to 04-30.
std::vector<DateRange> uncoveredRanges(const DateRange& wanted,
                                       const std::vector<DateRange>& covered) {
    const std::optional<Date> first = parseDate(wanted.start);
    const std::optional<Date> last = parseDate(wanted.end);
    if (!first || !last || wanted.end < wanted.start) return {};
    std::vector<DateRange> sorted;
    // Only readable ranges pass, which the dereferenced parseDate results in the loop below rely
    // on.
    for (const DateRange& c : covered)
        if (parseDate(c.start) && parseDate(c.end) && c.start <= c.end) sorted.push_back(c);
    std::sort(sorted.begin(), sorted.end(),
              [](const DateRange& a, const DateRange& b) { return a.start < b.start; });
    std::vector<DateRange> gaps;
    std::string from = wanted.start;  // the first day not yet placed
    for (const DateRange& c : sorted) {
        // Lies wholly in days already placed; going on would move `from` backwards.
        if (c.end < from) continue;
        // Sorted by start, so no later range can reach into the wanted days either.
        if (c.start > wanted.end) break;
        if (c.start > from) gaps.push_back({from, isoDate(addDays(*parseDate(c.start), -1))});
        // Covered to the end: returning here avoids the closing gap below, which would start after
        // the wanted end.
        if (c.end >= wanted.end) return gaps;
        from = isoDate(addDays(*parseDate(c.end), 1));
    }
    gaps.push_back({from, wanted.end});
    return gaps;
}

}  // namespace korvela::domain
