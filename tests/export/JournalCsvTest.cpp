#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <set>

#include <map>

#include "ExportFixture.h"
#include "Fixtures.h"
#include "JournalCsv.h"
#include "Repositories.h"
#include "Snapshot.h"

using namespace korvela;
using exports::JournalFormat;

namespace {

const domain::DateRange YEAR{"2026-01-01", "2026-12-31"};

// The shared fixtures' records, with the payment method (and payee) the journal reads.
Order makeOrder(RecordId id, std::string date, std::vector<OrderItem> items, OrderStatus status,
                std::string method, Yen discount = 0, Yen shipping = 0, Yen fee = 0) {
    Order o = korvela::testing::order(id, std::move(date), std::move(items), discount, shipping,
                                      fee, status);
    o.paymentMethod = std::move(method);
    return o;
}

OrderItem item(RecordId product, std::int64_t quantity, Yen price) {
    return korvela::testing::line(product, quantity, price);
}

Expense makeExpense(RecordId id, std::string date, Yen amount, std::optional<std::string> category,
                    std::string payee, std::string method) {
    Expense e = korvela::testing::expense(id, std::move(date), amount, std::move(category));
    e.payee = std::move(payee);
    e.paymentMethod = std::move(method);
    return e;
}

// A small book with every kind of entry: a compound sale, a one-line sale, a pending
// sale, refunded and cancelled orders, a fee above the sale, expenses of a statement
// category, the purchase category and none, a text CP932 has not, a long memo, a draw
// and a repayment.
domain::DataSnapshot smallBook() {
    domain::DataSnapshot data;
    Product shirt;
    shirt.id = 1;
    shirt.name = "Tシャツ";
    Product tote;
    tote.id = 2;
    tote.name = "トートバッグ";
    data.products = {shirt, tote};
    Order first = makeOrder(1001, "2026-03-05", {item(1, 2, 4400), item(2, 1, 2000)},
                            OrderStatus::Paid, "Shopify Payments", 500, 800, 360);
    first.customerName = "山田, 花子";
    data.orders = {
        first,
        makeOrder(1002, "2026-03-06", {item(1, 1, 4400)}, OrderStatus::Paid, "現金"),
        makeOrder(1003, "2026-03-07", {item(2, 3, 2000)}, OrderStatus::Pending, "PayPay"),
        makeOrder(1004, "2026-03-07", {item(2, 1, 2000)}, OrderStatus::Refunded, "現金"),
        makeOrder(1005, "2026-03-07", {item(2, 1, 2000)}, OrderStatus::Cancelled, "現金"),
        makeOrder(1006, "2026-03-08", {item(1, 1, 100)}, OrderStatus::Paid, "銀行振込", 0, 0, 300),
    };
    Expense stock = makeExpense(2, "2026-03-02", 88000, "商品仕入", "縫製工場", "クレジットカード");
    stock.productId = 1;
    Expense odd = makeExpense(4, "2026-03-04", 990, "梱包材", "資材屋", "現金");
    odd.memo = "箱😀";
    Expense wordy = makeExpense(5, "2026-03-04", 15000, "広告", "フォトスタジオ", "銀行振込");
    wordy.memo = "新作Tシャツの撮影、モデル二名、スタジオ半日、データ納品とレタッチ込み";
    data.expenses = {stock, makeExpense(3, "2026-03-03", 700, std::nullopt, "", ""), odd, wordy};
    data.draws = {Draw{1, "2026-03-10", "draw", 30000, "銀行振込", "生活費", "", ""},
                  Draw{2, "2026-03-11", "repay", 5000, "現金", "", "", ""}};
    return data;
}

std::vector<domain::JournalEntry> bookEntries() {
    return domain::journalEntries(smallBook(), {YEAR}, {}, {}, true);
}

// ---- a reader written from the importers' published forms ------------------------------

std::vector<std::string> csvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

struct ReadFile {
    std::vector<std::vector<std::string>> rows;  // header included
    std::string text;                            // as UTF-8
};

// Strict CP932, every line ended by CRLF.
ReadFile readCp932(const QByteArray& bytes) {
    ReadFile out;
    QStringDecoder decoder("cp932", QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    EXPECT_FALSE(decoder.hasError()) << "not CP932";
    out.text = text.toStdString();
    EXPECT_TRUE(out.text.ends_with("\r\n"));
    std::size_t at = 0;
    while (at < out.text.size()) {
        const std::size_t end = out.text.find("\r\n", at);
        if (end == std::string::npos) break;
        const std::string line = out.text.substr(at, end - at);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a bare line feed";
        out.rows.push_back(csvFields(line));
        at = end + 2;
    }
    return out;
}

bool isSlashDate(const std::string& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}$"));
    return form.match(QString::fromStdString(text)).hasMatch();
}

bool isAmount(const std::string& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9]+$"));
    return form.match(QString::fromStdString(text)).hasMatch();
}

// What a file books: each entry's debit and credit, and every account's net (debit − credit).
struct Booked {
    std::int64_t entries = 0;
    std::map<std::string, Yen> net;
};

void expectBalanced(Yen debit, Yen credit, std::int64_t entry) {
    EXPECT_EQ(debit, credit) << "entry " << entry << " does not balance";
}

// 弥生会計: no header, 25 columns; 2000 alone, else 2110, 2100…, 2101 as a 振替伝票; amounts 0
// where a side has no account.
Booked readYayoi(const ReadFile& file) {
    Booked out;
    Yen debit = 0, credit = 0;
    bool open = false;
    for (const auto& r : file.rows) {
        EXPECT_EQ(r.size(), 25u);
        if (r.size() != 25u) continue;
        const std::string& flag = r[0];
        EXPECT_TRUE(flag == "2000" || flag == "2110" || flag == "2100" || flag == "2101") << flag;
        EXPECT_EQ(open, flag == "2100" || flag == "2101") << "slip lines out of order";
        EXPECT_TRUE(isSlashDate(r[3])) << r[3];
        EXPECT_TRUE(isAmount(r[8]) && isAmount(r[14])) << r[8] << " " << r[14];
        EXPECT_LE(exports::toCp932(r[16]).size(), 64) << "摘要 too long";
        // タイプ: 0 for 仕訳データ alone, 3 for the lines of a 振替伝票.
        EXPECT_EQ(r[19], flag == "2000" ? "0" : "3") << flag;
        EXPECT_EQ(r[24], "no");
        for (const auto& [account, amount, sign] :
             {std::tuple(r[4], r[8], 1), std::tuple(r[10], r[14], -1)}) {
            const Yen value = std::stoll(amount);
            EXPECT_EQ(account.empty(), value == 0) << "account " << account << " " << value;
            if (!account.empty()) out.net[account] += sign * value;
            (sign > 0 ? debit : credit) += value;
        }
        if (flag == "2110") open = true;
        if (flag == "2000" || flag == "2101") {
            expectBalanced(debit, credit, out.entries);
            ++out.entries;
            debit = credit = 0;
            open = false;
        }
    }
    EXPECT_FALSE(open) << "a slip without its last line";
    return out;
}

// マネーフォワード: the template's 27 columns; the lines of an entry share 取引No and 取引日.
Booked readMoneyForward(const ReadFile& file) {
    Booked out;
    EXPECT_FALSE(file.rows.empty());
    if (file.rows.empty()) return out;
    const std::vector<std::string>& header = file.rows[0];
    EXPECT_EQ(header.size(), 27u);
    EXPECT_EQ(header[0], "取引No");
    EXPECT_EQ(header[8], "借方金額(円)");
    EXPECT_EQ(header[16], "貸方金額(円)");
    EXPECT_EQ(header[22], "決算整理仕訳");
    std::string number, date;
    Yen debit = 0, credit = 0;
    const auto close = [&] {
        if (number.empty()) return;
        expectBalanced(debit, credit, out.entries);
        ++out.entries;
        debit = credit = 0;
    };
    for (std::size_t i = 1; i < file.rows.size(); ++i) {
        const auto& r = file.rows[i];
        EXPECT_EQ(r.size(), 27u);
        if (r.size() != 27u) continue;
        EXPECT_TRUE(isSlashDate(r[1])) << r[1];
        if (r[0] != number) {
            close();
            EXPECT_EQ(r[0], std::to_string(out.entries + 1)) << "取引No not in sequence";
            number = r[0];
            date = r[1];
        }
        EXPECT_EQ(r[1], date) << "one entry, two dates";
        for (const auto& [account, amount, sign] :
             {std::tuple(r[2], r[8], 1), std::tuple(r[10], r[16], -1)}) {
            EXPECT_EQ(account.empty(), amount.empty());
            if (account.empty()) continue;
            EXPECT_TRUE(isAmount(amount)) << amount;
            const Yen value = std::stoll(amount);
            out.net[account] += sign * value;
            (sign > 0 ? debit : credit) += value;
        }
    }
    close();
    return out;
}

// freee: 17 columns; a 取引 starts at a row with 収支区分, its details follow with it empty.
// 収入 details are credits (a minus one a debit) against the settlement as the debit;
// 支出 the other way round. Without a 決済 the 取引 stays on 売掛金 or 未払金.
Booked readFreee(const ReadFile& file) {
    Booked out;
    EXPECT_FALSE(file.rows.empty());
    if (file.rows.empty()) return out;
    EXPECT_EQ(file.rows[0].size(), 17u);
    EXPECT_EQ(file.rows[0][0], "収支区分");
    EXPECT_EQ(file.rows[0][16], "決済金額");
    bool income = true;
    Yen details = 0;
    std::string account;
    std::optional<Yen> settled;
    const auto close = [&] {
        if (account.empty()) return;
        if (settled) {
            EXPECT_EQ(*settled, details) << "取引 " << out.entries << " does not balance";
        }
        out.net[account] += (income ? 1 : -1) * details;
        ++out.entries;
        details = 0;
    };
    for (std::size_t i = 1; i < file.rows.size(); ++i) {
        const auto& r = file.rows[i];
        EXPECT_EQ(r.size(), 17u);
        if (r.size() != 17u) continue;
        if (!r[0].empty()) {
            close();
            EXPECT_TRUE(r[0] == "収入" || r[0] == "支出") << r[0];
            EXPECT_TRUE(isSlashDate(r[2])) << r[2];
            income = r[0] == "収入";
            settled.reset();
            account = income ? "売掛金" : "未払金";
            if (!r[15].empty()) {
                EXPECT_TRUE(isSlashDate(r[14]));
                EXPECT_TRUE(isAmount(r[16])) << r[16];
                settled = std::stoll(r[16]);
                account = r[15];
            }
        } else {
            EXPECT_TRUE(r[2].empty() && r[15].empty()) << "a detail row with a 取引's fields";
        }
        EXPECT_FALSE(r[5].empty());
        const Yen amount = std::stoll(r[7]);
        details += amount;
        out.net[r[5]] += (income ? -1 : 1) * amount;
    }
    close();
    return out;
}

Booked readAs(JournalFormat format, const ReadFile& file) {
    switch (format) {
        case JournalFormat::Yayoi:
            return readYayoi(file);
        case JournalFormat::MoneyForward:
            return readMoneyForward(file);
        case JournalFormat::Freee:
            return readFreee(file);
    }
    return {};
}

std::map<std::string, Yen> netOf(const std::vector<domain::JournalEntry>& entries) {
    std::map<std::string, Yen> net;
    for (const auto& e : entries) {
        for (const auto& l : e.debit) net[l.account] += l.amount;
        for (const auto& l : e.credit) net[l.account] -= l.amount;
    }
    std::erase_if(net, [](const auto& kv) { return kv.second == 0; });
    return net;
}

}  // namespace

TEST(JournalCsv, EachFormatReadsBackBalancedWithTheBooksFigures) {
    const std::vector<domain::JournalEntry> entries = bookEntries();
    ASSERT_EQ(entries.size(), 10u);  // 4 orders, 4 expenses, 2 draws
    // freee's 口座 named for each method like the accounts they settle to.
    const std::map<std::string, std::string> wallets = {{"銀行振込", "普通預金"},
                                                        {"現金", "現金"},
                                                        {"PayPay", "現金"},
                                                        {"その他", "現金"},
                                                        {"", "現金"}};
    for (JournalFormat format : exports::JOURNAL_FORMATS) {
        SCOPED_TRACE(std::string(exports::journalFormatKey(format)));
        const exports::JournalFile file =
            exports::journalCsv(format, entries, "対象外", {}, 0, wallets);
        EXPECT_EQ(file.entries, 10);
        EXPECT_EQ(file.replaced, 1);  // the emoji
        const ReadFile read = readCp932(file.bytes);
        const Booked booked = readAs(format, read);
        EXPECT_EQ(booked.entries, 10);
        std::map<std::string, Yen> net = booked.net;
        std::erase_if(net, [](const auto& kv) { return kv.second == 0; });
        EXPECT_EQ(net, netOf(entries));
        korvela::testing::expectGolden(
            "journal-" + std::string(exports::journalFormatKey(format)) + ".txt", read.text);
    }
}

// freee's 決済口座 takes only the owner's own 口座: the one named for the payment method, and
// without one the 取引 is written unpaid (freee books it to 売掛金 or 未払金 itself).
TEST(JournalCsv, FreeeSettlesOnlyToTheWalletNamedForTheMethod) {
    const std::vector<domain::JournalEntry> entries = bookEntries();
    const ReadFile unpaid =
        readCp932(exports::journalCsv(JournalFormat::Freee, entries, "対象外").bytes);
    for (std::size_t i = 1; i < unpaid.rows.size(); ++i)
        EXPECT_TRUE(unpaid.rows[i][15].empty()) << unpaid.rows[i][15];
    const ReadFile named = readCp932(exports::journalCsv(JournalFormat::Freee, entries, "対象外",
                                                         {}, 0, {{"銀行振込", "三井住友銀行"}})
                                         .bytes);
    std::set<std::string> wallets;
    for (std::size_t i = 1; i < named.rows.size(); ++i)
        if (!named.rows[i][15].empty()) wallets.insert(named.rows[i][15]);
    EXPECT_EQ(wallets, std::set<std::string>{"三井住友銀行"});
}

TEST(JournalCsv, AnAmountOfTenDigitsIsRefusedForYayoiOnly) {
    domain::JournalEntry big;
    big.date = "2026-03-01";
    big.memo = "注文 #1";
    big.debit = {{"売掛金", 1'000'000'000}};
    big.credit = {{"売上高", 1'000'000'000}};
    big.settlement = "売掛金";
    try {
        exports::journalCsv(JournalFormat::Yayoi, {big}, "対象外");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "弥生会計は9桁までの金額しか取り込めません: 注文 #1 の 売掛金 1000000000円");
    }
    EXPECT_EQ(exports::journalCsv(JournalFormat::MoneyForward, {big}, "対象外").rows, 1);
    // Nine digits is the most 弥生会計 takes, and is written.
    big.debit[0].amount = big.credit[0].amount = 999'999'999;
    const ReadFile nine =
        readCp932(exports::journalCsv(JournalFormat::Yayoi, {big}, "対象外").bytes);
    ASSERT_EQ(nine.rows.size(), 1u);
    EXPECT_NE(nine.text.find(",999999999,"), std::string::npos) << nine.text;
}

// The importers read a record a line: a line break or tab typed into a memo or a name is a
// space in every file, never a second line.
TEST(JournalCsv, LineBreaksInTextsNeverSplitARecord) {
    domain::JournalEntry e;
    e.date = "2026-03-01";
    e.memo = "注文 #1 ギフト\r\n包装\tあり";
    e.partner = "山田\n花子";
    e.debit = {{"現金", 1000}};
    e.credit = {{"売上高", 1000}};
    e.settlement = "現金";
    for (JournalFormat format : exports::JOURNAL_FORMATS) {
        SCOPED_TRACE(std::string(exports::journalFormatKey(format)));
        const exports::JournalFile file = exports::journalCsv(format, {e}, "対象外");
        const ReadFile read = readCp932(file.bytes);
        const bool header = format != JournalFormat::Yayoi;
        EXPECT_EQ(std::count(read.text.begin(), read.text.end(), '\n'), (header ? 1 : 0) + 1);
        EXPECT_EQ(std::count(read.text.begin(), read.text.end(), '\t'), 0);
        EXPECT_NE(read.text.find("ギフト  包装 あり"), std::string::npos) << read.text;
    }
}

TEST(JournalCsv, NoEntriesWriteOnlyTheHeader) {
    EXPECT_TRUE(exports::journalCsv(JournalFormat::Yayoi, {}, "対象外").bytes.isEmpty());
    const ReadFile mf = readCp932(exports::journalCsv(JournalFormat::MoneyForward, {}, "").bytes);
    EXPECT_EQ(mf.rows.size(), 1u);
}

TEST(JournalCsv, TheAccountsSettingKeepsOnlyChoicesAndIgnoresGarbage) {
    domain::JournalAccounts chosen;
    chosen.shipping = "荷造運賃収入";
    chosen.received["Shopify Payments"] = "Shopify売掛金";
    chosen.categories["撮影"] = "外注費";
    const std::string text = db::journalAccountsText(chosen);
    EXPECT_EQ(text, R"({"shipping":"荷造運賃収入","received":{"Shopify Payments":"Shopify売掛金"},)"
                    R"("categories":{"撮影":"外注費"}})");
    EXPECT_EQ(db::journalAccounts({{db::JOURNAL_ACCOUNTS_KEY, text}}), chosen);
    EXPECT_EQ(db::journalAccounts({}), domain::JournalAccounts{});
    for (const char* garbage : {"", "[1]", "{\"sales\":5}", "{\"sales\":\"\"}", "not json"})
        EXPECT_EQ(db::journalAccounts({{db::JOURNAL_ACCOUNTS_KEY, garbage}}),
                  domain::JournalAccounts{})
            << garbage;
}

// Characters typed on macOS and elsewhere that Windows' table holds under other code points
// are written as Japanese software writes them, never as "?".
TEST(JournalCsv, JapaneseMarksOfOtherSystemsAreWrittenAsWindowsHasThem) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"〜", QByteArray("\x81\x60", 2)}, {"−", QByteArray("\x81\x7C", 2)},
        {"‖", QByteArray("\x81\x61", 2)},  {"—", QByteArray("\x81\x5C", 2)},
        {"¢", QByteArray("\x81\x91", 2)},  {"£", QByteArray("\x81\x92", 2)},
        {"¬", QByteArray("\x81\xCA", 2)},
    };
    for (const auto& [text, bytes] : cases) {
        std::int64_t replaced = 0;
        EXPECT_EQ(exports::toCp932(text, &replaced), bytes) << text;
        EXPECT_EQ(replaced, 0) << text;
    }
    // What CP932 truly has not is still counted.
    std::int64_t replaced = 0;
    EXPECT_EQ(exports::toCp932("10時〜18時 🎉", &replaced), QByteArray("10\x8E\x9E\x81\x60"
                                                                      "18\x8E\x9E ?"));
    EXPECT_EQ(replaced, 1);
}

// 弥生会計 Next takes 1,000 rows a file: 2,500 rows of two-line slips and one three-line
// slip go into files of at most 1,000 rows, no slip split, every row once and in order.
TEST(JournalCsv, AYayoiSplitKeepsEverySlipWholeWithinTheRowLimit) {
    std::vector<domain::JournalEntry> entries;
    for (int i = 0; i < 1249; ++i) {
        domain::JournalEntry e;
        e.date = "2026-03-01";
        e.memo = "注文 #" + std::to_string(i);
        e.debit = {{"売掛金", 900}, {"支払手数料", 100}};
        e.credit = {{"売上高", 1000}};
        e.settlement = "売掛金";
        entries.push_back(e);
        if (i == 498) {  // rows 999 to 1,001: a slip across the first limit
            domain::JournalEntry three = e;
            three.memo = "注文 三行";
            three.debit = {{"売掛金", 800}, {"支払手数料", 100}, {"売上値引高", 100}};
            entries.push_back(three);
        }
    }
    const exports::JournalFile file =
        exports::journalCsv(JournalFormat::Yayoi, entries, "対象外", {}, 1000);
    EXPECT_EQ(file.rows, 1249 * 2 + 3);
    ASSERT_EQ(file.parts.size(), 3u);
    QByteArray joined;
    std::size_t rows = 0;
    for (const QByteArray& part : file.parts) {
        const ReadFile read = readCp932(part);
        EXPECT_LE(read.rows.size(), 1000u);
        rows += read.rows.size();
        joined += part;
        // Each file begins a slip (識別フラグ 2110, a slip's first line of several) and ends
        // one (2101, its last).
        EXPECT_EQ(read.rows.front().at(0), "2110");
        EXPECT_EQ(read.rows.back().at(0), "2101");
    }
    EXPECT_EQ(rows, std::size_t(file.rows));
    EXPECT_EQ(joined, file.bytes);
    EXPECT_EQ(readCp932(file.parts[0]).rows.size(), 998u);  // the three-line slip moved on
    // Without a limit: one file.
    EXPECT_TRUE(exports::journalCsv(JournalFormat::Yayoi, entries, "対象外").parts.empty());
}
