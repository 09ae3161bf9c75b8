#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Records.h"

// CSV text as the reports page exports it and as the shop's order export is read.
namespace korvela::exports {

// The UTF-8 byte-order mark a written CSV file starts with: Excel on Japanese Windows reads
// the file as Shift-JIS without it.
inline constexpr char CSV_BOM[] = "\xEF\xBB\xBF";

// One value of a CSV record: nothing is an empty field.
std::string csvField(std::optional<std::string_view> value);

// The fields of one expense row of the expenses CSV.
struct ExpenseCsvRow {
    std::string expenseDate;
    Yen amount = 0;
    std::string categoryName;
    std::string categoryKind;  // stored key, empty when none
    std::string payee;
    std::string paymentMethod;
    std::optional<RecordId> productId;
    bool isCommon = false;
    std::string allocationMethod;  // stored key
    std::string memo;
};
ExpenseCsvRow expenseCsvRow(const Expense& expense);

struct ProductCsvRow {
    std::string productId;  // the owner's own code
    std::string sku;
    std::string name;
    std::string category;
    std::string size;
    std::string color;
    Yen price = 0;
    Yen unitCost = 0;
    std::string memo;
};

// Header first, records joined by "\n", no line end after the last, no byte-order mark (the
// file gets one: CSV_BOM). A text field that starts with =, +, -, @, a tab or a carriage
// return is written with a leading apostrophe, so that it opens as text, not a formula.
std::string salesToCsv(const std::vector<SaleLine>& lines);
std::string expensesToCsv(const std::vector<ExpenseCsvRow>& rows);
std::string productsToCsv(const std::vector<ProductCsvRow>& rows);

// RFC 4180 records; quotes may open mid-field; CR, LF and CRLF end a record; records whose
// fields are all empty are dropped; fields are not trimmed.
std::vector<std::vector<std::string>> parseCsv(std::string_view text);

// The same records one at a time, so that a large file is never held as fields all at once.
class CsvReader {
public:
    // A strict reader refuses the rest of a text whose quote never closes, a field longer
    // than MAX_FIELD characters, and a quoted field that runs on over lines that read as
    // records of their own; a quote inside an unquoted field ("5" wide") is a character.
    // Otherwise the rest becomes one field, as the plain rules say.
    static constexpr std::size_t MAX_FIELD = 10000;
    explicit CsvReader(std::string_view text, bool strict = false)
        : m_text(text), m_maxField(strict ? MAX_FIELD : std::string::npos), m_strict(strict) {}
    // The next record that is not blank; false at the end of the text, or when the text
    // cannot be read on (see problem()).
    bool next(std::vector<std::string>& record);
    // Why a strict reader stopped early: a quote that never closes, or a field longer than
    // MAX_FIELD, with the line where it starts. Nothing when the text was read whole.
    const std::optional<std::string>& problem() const { return m_problem; }
    // How far the reading has come, 0 to 1.
    double progress() const {
        return m_text.empty() ? 1.0 : static_cast<double>(m_pos) / m_text.size();
    }
    // Only the fields of these columns are held to MAX_FIELD (a strict reader's columns are
    // all held until this is called): the columns the caller reads.
    void limitColumns(std::vector<bool> limited) { m_limited = std::move(limited); }
    // A line that starts a record of its own: met inside a quoted field, it means the quote
    // was a stray one, and a strict reader refuses the text there.
    void recordStart(std::function<bool(std::string_view line)> looksLikeRecord) {
        m_looksLikeRecord = std::move(looksLikeRecord);
    }

private:
    bool limited(std::size_t column) const {
        return m_limited.empty() || (column < m_limited.size() && m_limited[column]);
    }

    std::string_view m_text;
    std::size_t m_maxField;
    bool m_strict;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::optional<std::string> m_problem;
    std::vector<bool> m_limited;
    std::function<bool(std::string_view)> m_looksLikeRecord;
};

}  // namespace korvela::exports
