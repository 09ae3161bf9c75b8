/*
 * Writes sales, expense and product rows as CSV text and reads CSV text back into records. The
 * three export functions share a writer that places separators, quotes fields where needed and
 * guards text against being read as a formula, so each only has to append its columns in the
 * header's order. Reading walks the text a byte at a time and hands over one record per call,
 * keeping position and line number between calls. Once a strict reader has recorded a problem, it
 * yields no further records.
 */
#include "Csv.h"

#include "StoredText.h"

namespace korvela::exports {

namespace {

// Quotes only when the text holds a quote, comma or line break, doubling the inner quotes: 5" wide
// becomes "5"" wide", while plain text goes out unchanged.
void appendField(std::string& out, std::string_view text) {
    if (text.find_first_of("\",\n\r") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendNumber(std::string& out, std::int64_t value) {
    out += std::to_string(value);
}

// Joins records: a line feed before every record but the header, none after the last.
class CsvWriter {
public:
    explicit CsvWriter(std::initializer_list<std::string_view> headers) {
        for (std::string_view header : headers) text(header);
    }
    // Text that a spreadsheet would read as a formula (customer names come from the shop's
    // export, so anyone can plant one) starts with an apostrophe; numbers stay numbers.
    CsvWriter& text(std::string_view value) {
        // The separator goes out before the value is looked at, so an empty text still takes up
        // its column. The apostrophe is added before quoting and ends up inside the quotes: =A,1
        // is written as "'=A,1".
        separate();
        if (!value.empty() &&
            std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos)
            appendField(m_out, "'" + std::string(value));
        else
            appendField(m_out, value);
        return *this;
    }
    CsvWriter& number(std::int64_t value) {
        separate();
        appendNumber(m_out, value);
        return *this;
    }
    // A missing value still writes its separator, which keeps the later columns under their
    // headers.
    CsvWriter& optionalNumber(const std::optional<std::int64_t>& value) {
        separate();
        if (value) appendNumber(m_out, *value);
        return *this;
    }
    // Called before a data record, not after it. Resetting m_first keeps a comma from opening the
    // new line.
    void endRecord() {
        m_out += '\n';
        m_first = true;
    }
    // Moves the text out, so the writer is finished with after this call.
    std::string finish() { return std::move(m_out); }

private:
    void separate() {
        if (!m_first) m_out += ',';
        m_first = false;
    }
    std::string m_out;
    bool m_first = true;
};

}  // namespace

std::string csvField(std::optional<std::string_view> value) {
    std::string out;
    if (value) appendField(out, *value);
    return out;
}

// The values are matched to the struct's fields by position. Neighbouring fields are often
// strings, so a swapped pair would still compile and land in the wrong column.
ExpenseCsvRow expenseCsvRow(const Expense& expense) {
    return {expense.expenseDate,
            expense.amount,
            expense.categoryName.value_or(""),
            expense.categoryKind ? std::string(db::storedText(*expense.categoryKind)) : "",
            expense.payee,
            expense.paymentMethod,
            expense.productId,
            expense.isCommon,
            std::string(db::storedText(expense.allocationMethod)),
            expense.memo};
}

// The chain of calls must follow the header's fourteen columns one for one; nothing checks that
// they agree. With no lines the result is the header alone.
std::string salesToCsv(const std::vector<SaleLine>& lines) {
    CsvWriter csv{"日付",     "注文番号", "商品ID",     "数量",       "単価",
                  "明細小計", "注文値引", "送料収入",   "決済手数料", "販売チャネル",
                  "支払方法", "顧客名",   "ステータス", "メモ"};
    for (const SaleLine& line : lines) {
        csv.endRecord();
        csv.text(line.date)
            .text(line.orderNumber)
            .number(line.productId)
            .number(line.quantity)
            .number(line.unitPrice)
            .number(line.lineSubtotal)
            .number(line.orderDiscount)
            .number(line.shippingIncome)
            .number(line.paymentFee)
            .text(line.channel)
            .text(line.paymentMethod)
            .text(line.customerName)
            .text(db::storedText(line.status))
            .text(line.memo);
    }
    return csv.finish();
}

std::string expensesToCsv(const std::vector<ExpenseCsvRow>& rows) {
    CsvWriter csv{"日付",     "金額",       "カテゴリー", "固定/変動", "支払先",
                  "支払方法", "関連商品ID", "共通経費",   "按分方法",  "メモ"};
    for (const ExpenseCsvRow& row : rows) {
        csv.endRecord();
        csv.text(row.expenseDate)
            .number(row.amount)
            .text(row.categoryName)
            .text(row.categoryKind)
            .text(row.payee)
            .text(row.paymentMethod)
            .optionalNumber(row.productId)
            .text(row.isCommon ? "1" : "0")
            .text(row.allocationMethod)
            .text(row.memo);
    }
    return csv.finish();
}

std::string productsToCsv(const std::vector<ProductCsvRow>& rows) {
    CsvWriter csv{"商品ID", "SKU",      "商品名",        "カテゴリー", "サイズ",
                  "カラー", "販売価格", "1個あたり原価", "メモ"};
    for (const ProductCsvRow& row : rows) {
        csv.endRecord();
        csv.text(row.productId)
            .text(row.sku)
            .text(row.name)
            .text(row.category)
            .text(row.size)
            .text(row.color)
            .number(row.price)
            .number(row.unitCost)
            .text(row.memo);
    }
    return csv.finish();
}

// Each turn of the outer loop reads one record and returns it unless all its fields are empty, in
// which case it goes on to the next. On false the record is left empty.
bool CsvReader::next(std::vector<std::string>& record) {
    if (m_problem) return false;
    while (m_pos < m_text.size()) {
        record.clear();
        std::string field;
        std::size_t chars = 0;  // of the field, as the owner counts them
        bool inQuotes = false;
        std::size_t quoteLine = 0;
        bool ended = false;
        const auto refuseQuote = [&] {
            m_problem = std::to_string(quoteLine) + "行目で始まる引用符（\"）が閉じていません";
            record.clear();
            return false;
        };
        while (m_pos < m_text.size() && !ended) {
            const char c = m_text[m_pos++];
            // A CR followed by LF doesn't count here, so a CRLF pair advances the line number
            // once. Outside quotes the pair is consumed, and counted, further down.
            const bool lineEnd =
                c == '\n' || (c == '\r' && (m_pos == m_text.size() || m_text[m_pos] != '\n'));
            if (lineEnd) ++m_line;
            if (inQuotes) {
                if (c != '"') {
                    field += c;
                    // UTF-8 continuation bytes (10xxxxxx) are skipped, so あ, three bytes long,
                    // counts as one character.
                    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
                    // A quote left open by mistake runs on over the records after it.
                    if (lineEnd && m_strict && m_looksLikeRecord) {
                        // Looks ahead at the whole next line without moving m_pos; if it isn't a
                        // record of its own, it is read on as part of the quoted field.
                        const std::size_t stop = m_text.find_first_of("\r\n", m_pos);
                        const std::string_view line = m_text.substr(
                            m_pos,
                            stop == std::string_view::npos ? std::string_view::npos : stop - m_pos);
                        if (m_looksLikeRecord(line)) return refuseQuote();
                    }
                } else if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    field += '"';
                    ++chars;
                    ++m_pos;
                } else {
                    inQuotes = false;
                }
            } else if (c == '"' && (!m_strict || field.empty())) {
                inQuotes = true;
                // Kept because m_line moves on through a multi-line field, while the message must
                // name the line where the quote opened.
                quoteLine = m_line;
            } else if (c == ',') {
                record.push_back(std::move(field));
                // A moved-from string has no guaranteed content, so it is cleared before the next
                // field is built.
                field.clear();
                chars = 0;
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n') {
                    ++m_pos;
                    ++m_line;
                }
                ended = true;
            } else {
                field += c;
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
            }
            // Tested on every byte, so an overlong field stops the reading as soon as it passes
            // the limit. The current field isn't in the record yet, so record.size() is its column
            // index. A reader that isn't strict has npos as its limit, which the count can't
            // exceed.
            if (chars > m_maxField && limited(record.size())) {
                m_problem = std::to_string(inQuotes ? quoteLine : m_line) +
                            "行目に10,000文字を超える項目があります";
                record.clear();
                return false;
            }
        }
        // The rest of the text would otherwise become one field, silently.
        if (inQuotes && m_strict) return refuseQuote();
        // The last field has no comma after it, so it is added here; a,b, therefore gives three
        // fields, the third empty.
        record.push_back(std::move(field));
        for (const std::string& f : record)
            if (!f.empty()) return true;
    }
    record.clear();
    return false;
}

std::vector<std::vector<std::string>> parseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    // Not strict, so an unclosed quote takes the rest of the text as one field and no problem is
    // ever set. Each record is copied into the list because the next call clears and refills the
    // same vector.
    CsvReader reader(text);
    std::vector<std::string> record;
    while (reader.next(record)) records.push_back(record);
    return records;
}

}  // namespace korvela::exports
