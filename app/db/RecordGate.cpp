/*
 * Decides whether a row may enter the database and says in the owner's words why not. A table of
 * rules, grouped by database table, gives each listed column its kind, range and label;
 * recordProblem runs a row through them and then through checks that need two columns or the key
 * of a setting. The first problem found ends the judgement and is returned as text, which
 * requireSoundRecord throws with the place in front. Failures that SQLite itself reports are put
 * into similar words by ownersText. Nothing here reads or writes the database.
 */
#include "RecordGate.h"

#include <cmath>
#include <initializer_list>
#include <map>
#include <vector>

#include "CostModel.h"
#include "Dates.h"
#include "Numbers.h"

namespace korvela::db {

namespace {

// Chooses the branch of judge. min and max matter for Whole and Text; the other kinds leave them
// at 0.
enum class Kind {
    Whole,      // an integer between min and max
    Text,       // a text of min to max characters
    Date,       // YYYY-MM-DD, a day of the calendar
    Timestamp,  // a time as the database writes one
    Choice,     // one of `choices`
};

// The helpers below and a few entries of the table fill this by position, so a member added or
// moved in the middle shifts the values after it. The texts are views and must outlive the rules,
// which last as long as the process.
struct Rule {
    std::string_view table;
    std::string_view column;
    std::string_view label;
    Kind kind;
    // For a Text, a min above 0 means "not blank"; the length is not compared with it, so a min of
    // 5 would still let a single letter pass.
    std::int64_t min = 0;
    std::int64_t max = 0;
    bool nullable = false;  // the schema allows NULL
    std::vector<std::string_view> choices = {};
};

// Bounds a single amount, the total of an order line and the planned draw in the shared settings
// alike.
constexpr std::int64_t Y = domain::MAX_YEN;
constexpr std::int64_t Q = domain::MAX_QUANTITY;
// Whole numbers up to here are exact in a double. An id is milliseconds since 2024 times 4096, so
// this limit is reached after 2^41 milliseconds, a little under 70 years.
constexpr std::int64_t ID = (std::int64_t(1) << 53) - 1;  // record ids stay below 2^53
constexpr std::int64_t NOTE = 2000;                       // memos and notes
constexpr std::int64_t NAME = 120;     // names the forms take, and short texts without a form
constexpr std::int64_t PATH = 1024;    // a file's place
constexpr std::int64_t BULK = 100000;  // texts the app writes itself (ratios, settings)
// A shared value may hold what the closing day filed: a unit cost per product and period
// and each closed year's stock by product.
constexpr std::int64_t FILED = 4000000;

Rule whole(std::string_view t, std::string_view c, std::string_view l, std::int64_t min,
           std::int64_t max, bool nullable = false) {
    return {t, c, l, Kind::Whole, min, max, nullable};
}
// max comes before min here, the reverse of whole(), because many texts may be empty and need no
// min. Swapped arguments would compile without a word.
Rule text(std::string_view t, std::string_view c, std::string_view l, std::int64_t max,
          std::int64_t min = 0, bool nullable = false) {
    return {t, c, l, Kind::Text, min, max, nullable};
}
Rule date(std::string_view t, std::string_view c, std::string_view l, bool nullable = false) {
    return {t, c, l, Kind::Date, 0, 0, nullable};
}
// A choice made this way is never nullable: a null is refused as a missing value.
Rule choice(std::string_view t, std::string_view c, std::string_view l,
            std::vector<std::string_view> choices) {
    return {t, c, l, Kind::Choice, 0, 0, false, std::move(choices)};
}
// Starts at 1, so 0 and negative ids are refused. A nullable id means the reference may be left
// out, as with the product of an expense.
Rule id(std::string_view t, std::string_view c, std::string_view l, bool nullable = false) {
    return whole(t, c, l, 1, ID, nullable);
}
// Expects the whole number 0 or 1; a JSON true or false is refused, since judge takes no boolean
// for a Whole.
Rule flag(std::string_view t, std::string_view c, std::string_view l) {
    return whole(t, c, l, 0, 1);
}

// Every synced row carries its times.
void addTimes(std::vector<Rule>& rules, std::string_view table) {
    // Neither time is nullable: a null is refused, while a row that lacks the column passes, as
    // for any other rule.
    rules.push_back({table, "created_at", "作成日時", Kind::Timestamp});
    rules.push_back({table, "updated_at", "更新日時", Kind::Timestamp});
}

// Every row is judged on each door, so the rules are grouped by table once.
const std::vector<Rule>& rulesOf(std::string_view table) {
    // Built on the first call and shared from then on; C++ makes that first build safe when two
    // threads arrive together. Returning a reference avoids a copy for each row judged.
    static const std::map<std::string_view, std::vector<Rule>> byTable = [] {
        // Within a table the order is the order of judgement, so it decides which problem the
        // owner reads when a row has several. A column without a rule here is not judged at all.
        std::vector<Rule> r = {
            id("expense_categories", "id", "ID"),
            text("expense_categories", "name", "カテゴリー名", NAME, 1),
            choice("expense_categories", "kind", "種類", {"fixed", "variable"}),
            flag("expense_categories", "is_system", "標準カテゴリー"),

            id("products", "id", "ID"),
            text("products", "product_id", "商品ID", 50),
            text("products", "sku", "SKU", 50),
            text("products", "name", "商品名", 120, 1),
            text("products", "category", "カテゴリー", 60),
            text("products", "variation", "バリエーション", 60),
            text("products", "size", "サイズ", 30),
            text("products", "color", "カラー", 30),
            whole("products", "price", "販売価格", 0, Y),
            text("products", "image_path", "画像", PATH),
            text("products", "memo", "メモ", NOTE),
            date("products", "sale_start_date", "販売開始日", true),
            date("products", "sale_end_date", "販売終了日", true),
            flag("products", "is_active", "販売中"),
            {"products", "archived_at", "アーカイブ日時", Kind::Timestamp, 0, 0, true},
            choice("products", "cost_method", "原価の計算方法", {"per_unit", "weighted", "both"}),
            whole("products", "break_even_initial_cost", "開発・初期費用", 0, Y),

            id("product_cost_items", "id", "ID"),
            id("product_cost_items", "product_id", "商品"),
            text("product_cost_items", "label", "原価項目の名前", 60),
            whole("product_cost_items", "unit_amount", "原価項目の金額", 0, Y),
            whole("product_cost_items", "sort_order", "並び順", -ID, ID),

            id("production_batches", "id", "ID"),
            id("production_batches", "product_id", "商品"),
            text("production_batches", "batch_name", "ロット名", 60, 1),
            whole("production_batches", "quantity", "ロットの数量", 0, Q),
            text("production_batches", "note", "メモ", 1000),
            date("production_batches", "produced_on", "製造日", true),

            id("batch_cost_items", "id", "ID"),
            id("batch_cost_items", "batch_id", "ロット"),
            text("batch_cost_items", "label", "コストの名前", 60),
            whole("batch_cost_items", "amount", "ロットのコスト", 0, Y),
            whole("batch_cost_items", "sort_order", "並び順", -ID, ID),

            id("orders", "id", "ID"),
            text("orders", "order_number", "注文番号", NAME, 1),
            date("orders", "order_date", "注文日"),
            choice("orders", "status", "ステータス", {"pending", "paid", "refunded", "cancelled"}),
            {"orders", "channel", "販売チャネル", Kind::Choice, 0, 0, false,
             domain::ORDER_CHANNELS},
            text("orders", "payment_method", "支払方法", 60),
            text("orders", "customer_name", "顧客名", NAME),
            whole("orders", "shipping_income", "送料収入", 0, Y),
            whole("orders", "discount", "値引", 0, Y),
            whole("orders", "payment_fee", "決済手数料", 0, Y),
            text("orders", "memo", "メモ", NOTE),
            text("orders", "shop_order_id", "ショップの注文ID", NAME, 0, true),
            text("orders", "shop_order_name", "ショップの注文番号", NAME, 0, true),

            id("order_items", "id", "ID"),
            id("order_items", "order_id", "注文"),
            id("order_items", "product_id", "商品"),
            text("order_items", "variant", "バリエーション", NAME),
            whole("order_items", "quantity", "数量", 1, Q),
            whole("order_items", "unit_price", "単価", 0, Y),

            id("expenses", "id", "ID"),
            date("expenses", "expense_date", "経費の日付"),
            whole("expenses", "amount", "金額", 1, Y),
            id("expenses", "category_id", "カテゴリー", true),
            text("expenses", "payee", "支払先", 120),
            text("expenses", "payment_method", "支払方法", 60),
            id("expenses", "product_id", "商品", true),
            id("expenses", "batch_id", "ロット", true),
            flag("expenses", "is_common", "共通経費"),
            choice("expenses", "allocation_method", "按分方法",
                   {"revenue", "quantity", "manual", "none"}),
            text("expenses", "allocation_ratios", "按分比率", BULK),
            text("expenses", "receipt_path", "領収書", PATH),
            text("expenses", "memo", "メモ", NOTE),

            id("inventory_entries", "id", "ID"),
            id("inventory_entries", "product_id", "商品"),
            date("inventory_entries", "entry_date", "在庫の動きの日付"),
            choice("inventory_entries", "type", "種類",
                   {"in", "return", "damage", "sample", "adjustment", "household"}),
            whole("inventory_entries", "quantity", "数量", -Q, Q),
            text("inventory_entries", "note", "メモ", NOTE),

            id("draws", "id", "ID"),
            date("draws", "draw_date", "ねん出の日付"),
            choice("draws", "kind", "種類", {"draw", "repay"}),
            whole("draws", "amount", "金額", 1, Y),
            text("draws", "method", "方法", NAME),
            text("draws", "note", "メモ", NOTE),

            id("journal_exports", "id", "ID"),
            choice("journal_exports", "format", "形式", {"yayoi", "moneyforward", "freee"}),
            date("journal_exports", "range_start", "開始日"),
            date("journal_exports", "range_end", "終了日"),
            whole("journal_exports", "entry_count", "仕訳の数", 0, ID),
            {"journal_exports", "exported_at", "書き出し日時", Kind::Timestamp},

            id("journal_written", "id", "ID"),
            id("journal_written", "export_id", "書き出し"),
            choice("journal_written", "format", "形式", {"yayoi", "moneyforward", "freee"}),
            choice("journal_written", "source", "記録の種類",
                   {"order", "expense", "draw", "lot", "stock", "household"}),
            id("journal_written", "record_id", "記録"),
            choice("journal_written", "kind", "書き出しの種類", {"add", "change", "delete"}),
            text("journal_written", "version", "版", NAME, 1),
            text("journal_written", "entry", "仕訳", BULK),

            text("shared_settings", "key", "キー", NAME, 1),
            text("shared_settings", "value", "値", FILED),
            text("settings", "key", "キー", NAME, 1),
            text("settings", "value", "値", BULK),
        };
        for (std::string_view synced :
             {"expense_categories", "products", "product_cost_items", "production_batches",
              "batch_cost_items", "orders", "order_items", "expenses", "inventory_entries", "draws",
              "journal_exports", "journal_written"})
            addTimes(r, synced);
        // The two settings tables have no created_at rule, so they get updated_at alone instead of
        // going through addTimes.
        r.push_back({"shared_settings", "updated_at", "更新日時", Kind::Timestamp});
        r.push_back({"settings", "updated_at", "更新日時", Kind::Timestamp});
        std::map<std::string_view, std::vector<Rule>> grouped;
        // Appending one by one keeps the listed order inside each table, with the times last.
        for (Rule& rule : r) grouped[rule.table].push_back(std::move(rule));
        return grouped;
    }();
    // A table without rules gets an empty list, so its rows pass as long as they are objects;
    // audit_log, which has a label but no rules, is one.
    static const std::vector<Rule> none;
    const auto it = byTable.find(table);
    return it != byTable.end() ? it->second : none;
}

// Quotes the refused value in a message: a text as it is, anything else as JSON. Long values are
// cut, so a memo of thousands of characters does not fill the message.
std::string shown(const Json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    // Cut on a character's first byte, never inside one.
    if (text.size() > 40) {
        // The limit is in bytes. Fourteen three-byte characters are 42 bytes; byte 40 lies inside
        // the last one, so the cut moves back to 39 and leaves thirteen whole characters.
        std::size_t end = 40;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end) + "…";
    }
    return text;
}

// Characters as the forms count them (UTF-16 units): a character beyond the first plane
// counts two.
std::int64_t textLength(const std::string& text) {
    // Skips the continuation bytes of UTF-8 and counts first bytes: 「注文」 without its brackets is
    // six bytes and counts 2, and an emoji of four bytes starting at 0xF0 also counts 2.
    std::int64_t n = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// Empty, or spaces alone (full-width ones too).
bool isBlank(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // These three bytes are the full-width space. Two are skipped here and the third by the
        // loop; near the end of the text the comparison sees fewer bytes and simply fails.
        if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
            i += 2;
            continue;
        }
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
    }
    return true;
}

bool isCalendarDate(const std::string& text) {
    const auto day = domain::parseDate(text);
    // A real day before 1900 is refused as well, so a mistyped year such as 0206 does not pass as
    // a date.
    return day && int(day->year()) >= 1900;
}

// Takes a copy because the blank in "2026-12-14 05:04:44" is replaced by "T" before parsing. The
// first ten characters must also pass as a calendar date, which brings in the 1900 limit.
bool isTimestamp(std::string text) {
    if (const auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
    const auto parsed = domain::parseDateTimeText(text);
    return parsed && isCalendarDate(text.substr(0, 10));
}

// Gives nothing for an accepted value and the message for a refused one. The branches never
// convert a value to make it fit.
std::optional<std::string> judge(const Rule& rule, const Json& value) {
    // Built only for a refusal: most values pass.
    const auto label = [&] { return std::string(rule.label); };
    // Null is settled before the kinds, so no branch below has to expect it.
    if (value.is_null()) {
        if (rule.nullable) return std::nullopt;
        return label() + "がありません";
    }
    switch (rule.kind) {
        case Kind::Whole: {
            // A fraction, a text or a boolean in a yen or piece column would read as another
            // amount, or as 0.
            if (!value.is_number_integer() && !value.is_number_unsigned()) {
                // A whole number too large for 64 bits arrives from the JSON parser as a
                // floating-point one. Calling it "not whole" would mislead, so huge values are
                // reported as out of range, while 2.5 goes on to the message below.
                if (value.is_number_float() && std::isfinite(value.get<double>()) &&
                    std::abs(value.get<double>()) > double(Y) * 100)
                    return label() + "が範囲外です（" + shown(value) + "）";
                return label() + "が整数ではありません（" + shown(value) + "）";
            }
            // Must come before the conversion: an unsigned value above the signed maximum would
            // turn negative and be compared as another number.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
                return label() + "が範囲外です（" + shown(value) + "）";
            const std::int64_t n = value.get<std::int64_t>();
            // Both ends belong to the range: for a flag, 0 and 1 pass and 2 is refused.
            if (n < rule.min || n > rule.max)
                return label() + "が範囲外です（" + shown(value) + "）";
            return std::nullopt;
        }
        case Kind::Text: {
            if (!value.is_string()) return label() + "が文字ではありません（" + shown(value) + "）";
            const std::string& text = value.get_ref<const std::string&>();
            // Checked before the length, so a required name made of spaces is called empty,
            // full-width spaces included.
            if (rule.min > 0 && isBlank(text)) return label() + "が空です";
            // A length equal to max still passes: with a limit of 50, 50 characters are accepted
            // and 51 refused, and the message gives both numbers.
            if (const std::int64_t n = textLength(text); n > rule.max)
                return label() + "が" + std::to_string(rule.max) + "文字を超えています（" +
                       std::to_string(n) + "文字）";
            return std::nullopt;
        }
        case Kind::Date:
            // An optional day may be left empty, as the product form stores it.
            if (rule.nullable && value.is_string() && value.get_ref<const std::string&>().empty())
                return std::nullopt;
            if (!value.is_string() || !isCalendarDate(value.get<std::string>()))
                return label() + "が暦にある日付ではありません（" + shown(value) + "）";
            return std::nullopt;
        case Kind::Timestamp:
            if (!value.is_string() || !isTimestamp(value.get<std::string>()))
                return label() + "が日時ではありません（" + shown(value) + "）";
            return std::nullopt;
        // The text must match a choice exactly, capitals included. A value that is no text skips
        // the comparison and is refused below.
        case Kind::Choice:
            if (value.is_string())
                for (std::string_view c : rule.choices)
                    if (value.get_ref<const std::string&>() == c) return std::nullopt;
            return label() + "が選べる値ではありません（" + shown(value) + "）";
    }
    return std::nullopt;
}

// A setting's value by its key: the choices and numbers the settings screen offers.
std::optional<std::string> settingProblem(const std::string& key, const Json& value) {
    if (!value.is_string()) return std::nullopt;  // the column's rule says so
    const std::string& v = value.get_ref<const std::string&>();
    // Captures the value by reference, so it may be used only inside this call, as below.
    const auto oneOf =
        [&](std::string_view label,
            std::initializer_list<std::string_view> choices) -> std::optional<std::string> {
        for (std::string_view c : choices)
            if (v == c) return std::nullopt;
        return std::string(label) + "が選べる値ではありません（" + shown(value) + "）";
    };
    // The number is stored as text, so it is read back with its limits. An empty text is refused
    // here whatever readWhole makes of it, unlike the monthly plan in the shared settings, where
    // empty is allowed.
    const auto wholeText = [&](std::string_view label, std::int64_t min,
                               std::int64_t max) -> std::optional<std::string> {
        const domain::WholeReading r = domain::readWhole(v, min, max);
        if (r.problem || v.empty())
            return std::string(label) + "が範囲外です（" + shown(value) + "）";
        return std::nullopt;
    };
    if (key == "themeMode") return oneOf("テーマ", {"system", "light", "dark"});
    if (key == "backupSchedule") return oneOf("自動バックアップ", {"none", "daily", "weekly"});
    if (key == "setupComplete") return oneOf("セットアップ", {"true", "false"});
    // "12" passes and "13" is refused, as is an empty text.
    if (key == "fiscalStartMonth") return wholeText("期首月", 1, 12);
    if (key == "backupRetention") return wholeText("バックアップの保存数", 1, 1000);
    // The column's rule allows up to 100000 characters for any setting; the limits by key from
    // here on are the narrower ones.
    if (key == "companyName" && (isBlank(v) || textLength(v) > 80))
        return "会社名・ブランド名は1〜80文字です（" + std::to_string(textLength(v)) + "文字）";
    if (key == "currency" && (textLength(v) < 3 || textLength(v) > 8))
        return "通貨が3〜8文字ではありません（" + shown(value) + "）";
    if (key == "logoPath" && textLength(v) > PATH)
        return "ロゴが" + std::to_string(PATH) + "文字を超えています";
    // A key not named above passes with the column's rule alone, so a new setting needs a line
    // here before its value is judged.
    return std::nullopt;
}

std::optional<std::string> sharedSettingProblem(const std::string& key, const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& v = value.get_ref<const std::string&>();
    // The same key as BOOKS_CLOSED_KEY in ClosedBooks.h; the two must stay equal. An empty value
    // passes, since it stands for no closed year. A wrong date must not get in, because
    // closedThrough would read it as none and open the books.
    if (key == "books_closed_through" && !v.empty() && !isCalendarDate(v))
        return "締め日が暦にある日付ではありません（" + shown(value) + "）";
    // An empty plan passes; otherwise the text must read as a whole number from 0 to the yen
    // limit.
    if (key == "draw_plan_monthly" && !v.empty()) {
        const domain::WholeReading r = domain::readWhole(v, 0, Y);
        if (r.problem) return "ねん出の計画額が範囲外です（" + shown(value) + "）";
    }
    return std::nullopt;
}

}  // namespace

// Judges column by column first, then the checks across columns, and stops at the first problem.
// Columns the rules do not know are ignored.
std::optional<std::string> recordProblem(std::string_view table, const Json& row) {
    if (!row.is_object()) return recordTableLabel(table) + "の行がオブジェクトではありません";
    for (const Rule& rule : rulesOf(table)) {
        const auto it = row.find(std::string(rule.column));
        // A missing column is no problem here, so a partial row can be judged; a column that is
        // present but null goes to judge and is refused unless the rule allows it.
        if (it == row.end()) continue;
        if (auto problem = judge(rule, *it)) return problem;
    }
    // Quantity and price have each passed their own limits by now, but their product can still
    // exceed the limit of an amount.
    if (table == "order_items") {
        const auto q = row.find("quantity");
        const auto p = row.find("unit_price");
        if (q != row.end() && p != row.end() && q->is_number_integer() && p->is_number_integer()) {
            // Multiplied as doubles, because the product of two 64-bit integers could overflow
            // before it is compared. Three pieces at 2000 yen give 6000, which is then held
            // against the yen limit; a total equal to the limit passes.
            const double amount = double(q->get<std::int64_t>()) * double(p->get<std::int64_t>());
            if (!(std::abs(amount) <= double(Y))) return "明細の金額（数量×単価）が範囲外です";
        }
    }
    // The column rules have checked key and value separately; what the value may be depends on the
    // key, so both must be present for this step.
    if (table == "settings" || table == "shared_settings") {
        const auto key = row.find("key");
        const auto value = row.find("value");
        if (key != row.end() && key->is_string() && value != row.end())
            return table == "settings" ? settingProblem(key->get<std::string>(), *value)
                                       : sharedSettingProblem(key->get<std::string>(), *value);
    }
    return std::nullopt;
}

// Gives the table's name in the owner's brackets: orders becomes 「注文」. An unknown table appears
// under its own name instead of failing, so this can be used while another error is being
// reported.
std::string recordTableLabel(std::string_view table) {
    static const std::map<std::string_view, std::string_view> labels = {
        {"settings", "設定"},
        {"expense_categories", "経費カテゴリー"},
        {"products", "商品"},
        {"product_cost_items", "商品原価"},
        {"production_batches", "生産ロット"},
        {"batch_cost_items", "ロットのコスト"},
        {"orders", "注文"},
        {"order_items", "注文明細"},
        {"expenses", "経費"},
        {"inventory_entries", "在庫の動き"},
        {"audit_log", "操作履歴"},
        {"draws", "ねん出"},
        {"shared_settings", "共有設定"},
        {"journal_exports", "仕訳の書き出し"},
        {"journal_written", "書き出した仕訳"}};
    const auto it = labels.find(table);
    return "「" + std::string(it != labels.end() ? it->second : table) + "」";
}

std::string ownersText(std::string_view failure) {
    // "statement failed: UNIQUE constraint failed: orders.order_number" names the column.
    const auto columnAfter = [&](std::string_view marker) {
        // Expects the marker to be in the text; each call below follows a successful search for
        // it. Otherwise the position would be meaningless.
        const auto at = failure.find(marker);
        std::string column(failure.substr(at + marker.size()));
        // Leaves the column without its table: "orders.order_number" becomes "order_number". Where
        // a constraint covers several columns, the cut at the comma below keeps the first.
        if (const auto dot = column.find('.'); dot != std::string::npos) column.erase(0, dot + 1);
        if (const auto end = column.find_first_of(" ,"); end != std::string::npos)
            column.erase(end);
        return column;
    };
    // The tests go by SQLite's own wording, so a failure wrapped in further text is still
    // recognised.
    if (failure.find("FOREIGN KEY constraint failed") != std::string_view::npos)
        return "参照している記録（商品・注文・ロットなど）が見つかりません";
    if (failure.find("UNIQUE constraint failed: ") != std::string_view::npos)
        return "同じ値の記録がすでにあります（" + columnAfter("UNIQUE constraint failed: ") + "）";
    if (failure.find("NOT NULL constraint failed: ") != std::string_view::npos)
        return "値がありません（" + columnAfter("NOT NULL constraint failed: ") + "）";
    if (failure.find("CHECK constraint failed") != std::string_view::npos) return "値が範囲外です";
    if (failure.find("datatype mismatch") != std::string_view::npos) return "値の型が合いません";
    // The JSON library starts its exception texts this way; one raised while reading a value gets
    // the same words as SQLite's type mismatch.
    if (failure.find("[json.exception") != std::string_view::npos) return "値の型が合いません";
    // Anything not recognised is passed on unchanged, so the reason is not lost.
    return std::string(failure);
}

// The throwing form of recordProblem, for callers that must stop at a bad row. `where` goes in
// front of the problem and a colon, so the message names the place as well as the reason; an
// accepted row returns without effect.
void requireSoundRecord(std::string_view table, const Json& row, const std::string& where) {
    if (const auto problem = recordProblem(table, row))
        throw RecordRefused(where + ": " + *problem);
}

}  // namespace korvela::db
