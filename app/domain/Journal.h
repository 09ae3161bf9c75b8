#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Periods.h"
#include "Records.h"

namespace korvela::domain {

struct DataSnapshot;

// The books as journal entries for a bookkeeping product: one entry per order, expense, draw
// and lot, each balanced, with the accounts the owner chose.

// The accounts the entries use. Every field has a default; the owner's choices are kept
// as one JSON object in a shared setting (the database layer reads and writes it).
struct JournalAccounts {
    std::string sales = "売上高";
    std::string shipping = "売上高";  // shipping charged to the customer
    std::string discount = "売上値引高";
    std::string fee = "支払手数料";
    std::string purchases = "仕入高";  // lots, and the purchase category's expenses
    std::string payable = "買掛金";    // a lot until paid: its payments settle it
    std::string inventory = "商品";    // the stock on hand, at a year end
    std::string openingStock = "期首商品棚卸高";
    std::string closingStock = "期末商品棚卸高";
    std::string householdUse = "家事消費等";  // goods taken for own use or given away
    std::string receivable = "売掛金";  // pending orders, and a sale paid by an unknown method
    std::string paidDefault = "現金";   // an expense or draw paid by an unknown method
    std::string draw = "事業主貸";
    std::string repay = "事業主借";
    std::string taxCategory = "対象外";  // written on every line; the app computes no tax
    // Sale payment method → where the money goes.
    std::map<std::string, std::string> received = {
        {"クレジットカード", "売掛金"}, {"Shopify Payments", "売掛金"},
        {"銀行振込", "普通預金"},       {"現金", "現金"},
        {"PayPay", "売掛金"},           {"その他", "売掛金"}};
    // Expense or draw payment method → where the money comes from.
    std::map<std::string, std::string> paid = {{"クレジットカード", "未払金"},
                                               {"Shopify Payments", "売掛金"},
                                               {"銀行振込", "普通預金"},
                                               {"現金", "現金"},
                                               {"PayPay", "現金"},
                                               {"その他", "現金"}};
    std::map<std::string, std::string> categories;  // expense category → account
    // Payment method → the owner's 口座 in freee, the only names its 決済口座 takes. None set:
    // the 取引 is written unpaid, and freee books it to 売掛金 or 未払金 itself.
    std::map<std::string, std::string> freeeWallets;

    bool operator==(const JournalAccounts&) const = default;
};

// Where a sale paid by `method` is received, and where an expense or draw paid by `method`
// is paid from.
std::string receivedAccount(const JournalAccounts& accounts, const std::string& method);
std::string paidAccount(const JournalAccounts& accounts, const std::string& method);
// The account of an expense of `category` (none: 雑費): the owner's choice, else the
// purchase account for 商品仕入, else the category's line of the blue-return statement.
std::string expenseAccount(const JournalAccounts& accounts,
                           const std::optional<std::string>& category,
                           const std::map<std::string, std::string>& statementChoices);

// A lot is a purchase: 仕入高 against what is owed for it, settled by the payments linked to it.
// Stock: a closed year's 棚卸 (its record id is the day's number: 20251231); Household: goods
// taken for own use or given away, a stock movement booked as revenue.
enum class JournalSource { Order, Expense, Draw, Lot, Stock, Household };

struct JournalLine {
    std::string account;
    Yen amount = 0;  // above 0

    bool operator==(const JournalLine&) const = default;
};

struct JournalEntry {
    std::string date;  // YYYY-MM-DD
    JournalSource source = JournalSource::Order;
    RecordId recordId = 0;
    std::string number;   // the order number; empty for an expense or a draw
    std::string partner;  // the customer or the payee
    std::string memo;     // 摘要: the order number or payee, and the products
    std::vector<JournalLine> debit;
    std::vector<JournalLine> credit;
    // The line where the money is received or paid: an account of `debit` when
    // `settlementOnDebit`, else of `credit`.
    std::string settlement;
    bool settlementOnDebit = true;
    std::string method;  // the record's payment method; no part of what a file states

    bool operator==(const JournalEntry&) const = default;
};

Yen debitTotal(const JournalEntry& entry);
Yen creditTotal(const JournalEntry& entry);

// The entries of the days in `ranges` (they must not overlap), by date, then orders,
// expenses, draws and lots, then record id. Paid orders count; pending ones only with
// `includePending` (then against the receivable account); refunded and cancelled ones never.
// A lot is a purchase on its day against the payable account, which the expenses paying it
// settle. A record whose amounts are all 0 makes no entry.
std::vector<JournalEntry> journalEntries(const DataSnapshot& data,
                                         const std::vector<DateRange>& ranges,
                                         const JournalAccounts& accounts,
                                         const std::map<std::string, std::string>& statementChoices,
                                         bool includePending);

// The 棚卸 entries of the closed years, as filed, whose days lie in `ranges`: on a year's last
// day its closing stock (商品 / 期末商品棚卸高), on the next year's first day the same value
// opening it (期首商品棚卸高 / 商品).
std::vector<JournalEntry> stockEntries(const DataSnapshot& data,
                                       const std::vector<DateRange>& ranges,
                                       const JournalAccounts& accounts);

// The bookkeeping product a format key ("yayoi", "moneyforward", "freee") writes for, as the
// owner reads it; the key itself for one not known.
std::string_view journalProductName(std::string_view formatKey);

// ---- the register by record -------------------------------------------------------------

// "order", "expense", "draw" or "lot", as the register keeps it.
std::string_view journalSourceKey(JournalSource source);
std::optional<JournalSource> journalSourceOfKey(std::string_view key);
// The version of an entry: a hash of everything a file writes of it.
std::string entryVersion(const JournalEntry& entry);

// What the exports wrote of one record for one format: its latest line of the register.
struct WrittenRecord {
    std::string kind;     // "add", "change" or "delete"
    std::string version;  // of `entry`; "deleted" once reversed for good
    JournalEntry entry;   // as of the record's own day: what a correction reverses
    int adds = 0;         // exports that wrote it as new: more than one wrote it twice
};
using WrittenKey = std::pair<JournalSource, RecordId>;

// The entries written at an export, and what the register is to keep of it.
struct JournalPlan {
    std::vector<JournalEntry> entries;  // the file, by date
    struct Line {
        JournalSource source = JournalSource::Order;
        RecordId recordId = 0;
        std::string kind;
        std::string version;
        JournalEntry entry;
    };
    std::vector<Line> register_;
    std::int64_t added = 0;      // records of the range not written before
    std::int64_t lateAdded = 0;  // records of days exported before, added since
    std::int64_t changed = 0;    // written before and changed since: reversed and written again
    std::int64_t deleted = 0;    // written before and gone since: reversed
};

// Where a correcting entry is dated: on the day of the export, or on the record's day.
enum class CorrectionDay { ExportDay, RecordDay };

// An export given `current`, the entries of the days considered (its range and the days
// `exportedBefore`, up to its end), and `written`, the register of the format. A record
// written before whose entry differs now is reversed and written again, one gone or without
// an entry now is reversed; one never written is written (late when its day was exported
// before). Only what was written of the days considered can be found gone.
JournalPlan planJournal(const std::vector<JournalEntry>& current,
                        const std::map<WrittenKey, WrittenRecord>& written,
                        const std::vector<DateRange>& considered,
                        const std::vector<DateRange>& exportedBefore, const std::string& today,
                        CorrectionDay when);

// The days an export of `range` looks at: the range, and the days `covered` by earlier
// exports up to its end (where records may have been added, changed or deleted since), as
// ranges that do not overlap, in date order.
std::vector<DateRange> consideredDays(const DateRange& range,
                                      const std::vector<DateRange>& covered);

// The days of `wanted` that none of `covered` holds, as ranges in date order.
std::vector<DateRange> uncoveredRanges(const DateRange& wanted,
                                       const std::vector<DateRange>& covered);

}  // namespace korvela::domain
