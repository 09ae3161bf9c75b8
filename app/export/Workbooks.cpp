/*
 * Builds xlsx files in memory with libxlsxwriter from figures and records the caller has already
 * gathered, and returns them as bytes. Each public builder makes a Book, which owns the temporary
 * folder, the workbook and the shared cell formats, then fills its sheets and ends with finish().
 * Table rows go through RowWriter, which cleans text and moves one column per cell, so the order
 * of its calls has to match the header list given to writeHeader. The workbook streams its rows,
 * so a sheet must be written from top to bottom: totals shown above a table are summed before its
 * first row is written. Failures to create, add a sheet, close or read back surface as
 * std::runtime_error.
 */
#include "Workbooks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <xlsxwriter.h>

#include "CostModel.h"
#include "Dates.h"
#include "StoredText.h"

namespace korvela::exports {

namespace {

// Shared by the header's fill and the title's text, so both change together.
constexpr lxw_color_t INK = 0x111111;

// Turns a libxlsxwriter result code into an exception that carries the library's own description;
// finish() relies on it to report a failed save.
void check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

// Characters as a spreadsheet counts them (UTF-16 units; every Japanese character is one).
int textLength(std::string_view text) {
    // Counts UTF-8 lead bytes and skips continuation bytes (10xxxxxx). A four-byte character adds
    // two, one in each test: "日付" is 6 bytes and gives 2, a single emoji is 4 bytes and also gives
    // 2.
    int length = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++length;
        if ((c & 0xF8) == 0xF0) ++length;  // outside the BMP: a surrogate pair
    }
    return length;
}

// How wide a text shows in a cell at the default size, in column-width units: a Japanese
// character takes two.
double displayWidth(std::string_view text) {
    // Each character is judged by its lead byte alone: ASCII and leads below 0xE1 add one, higher
    // leads two. "KORVELA - 損益" gives 10 + 4 = 14.
    double width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        width += c < 0x80 ? 1.0 : (c < 0xE1 ? 1.0 : 2.0);  // below U+1000 is narrow
    }
    return width;
}

// A cell's text without what would change how it reads: control characters (a NUL ends the
// cell where libxlsxwriter reads it; tabs and line breaks stay) and the invisible marks that
// reorder text right to left, so a customer name cannot show as something else.
std::string cellText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Reads ahead without leaving the text: past the end it yields 0, which matches none of
        // the byte tests below, so a sequence cut off at the end is copied as it stands.
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so this test cannot cut
        // into one. A carriage return is dropped here too, which leaves CRLF as a plain line feed.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {  // C1 controls
            // Passes the second byte; the loop's own step then moves to the next character.
            // Without it a stray continuation byte would stay in the output and break the UTF-8.
            ++i;
            continue;
        }
        if (c == 0xD8 && next(1) == 0x9C) {  // U+061C arabic letter mark
            ++i;
            continue;
        }
        if (c == 0xE2 && ((next(1) == 0x80 && (next(2) == 0x8E || next(2) == 0x8F ||
                                               (next(2) >= 0xAA && next(2) <= 0xAE))) ||
                          (next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9))) {
            // Two bytes here and one from the loop's step pass the whole three-byte mark.
            i += 2;  // U+200E/F, U+202A–202E, U+2066–2069
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// One workbook written to a temporary file and handed back as bytes. Rows are written in
// order, so the worksheets stream to disk instead of living in memory.
class Book {
public:
    // Sets up the folder, the workbook and the formats in that order, because each needs the one
    // before. The two checks throw before there is a workbook to close, so nothing is left open.
    explicit Book(std::time_t createdAt) {
        if (!m_dir.isValid()) throw std::runtime_error("temporary folder unavailable");
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("book.xlsx")).toStdString();
        m_tmp = m_dir.path().toStdString();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        // The library's working files go into the same folder as the book, so they are removed
        // with it. The option is a non-const char*, hence data() on a string the Book owns.
        options.tmpdir = m_tmp.data();
        m_book = workbook_new_opt(m_path.c_str(), &options);
        if (!m_book) throw std::runtime_error("workbook could not be created");

        // The library declares this field as a non-const char*, so the literal needs a cast;
        // nothing here writes through it.
        m_properties.author = const_cast<char*>("KORVELA Finance");
        m_properties.created = createdAt;
        workbook_set_properties(m_book, &m_properties);

        yen = numberFormat(YEN_FORMAT);
        count = numberFormat(COUNT_FORMAT);
        percent = numberFormat(PERCENT_FORMAT);
        date = numberFormat(DATE_FORMAT);

        header = workbook_add_format(m_book);
        format_set_bold(header);
        format_set_font_color(header, 0xFFFFFF);
        format_set_pattern(header, LXW_PATTERN_SOLID);
        format_set_bg_color(header, INK);
        format_set_align(header, LXW_ALIGN_CENTER);
        format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
        format_set_bottom(header, LXW_BORDER_THIN);
        format_set_bottom_color(header, 0x444444);

        title = workbook_add_format(m_book);
        format_set_bold(title);
        format_set_font_size(title, 14);
        format_set_font_color(title, INK);
        format_set_align(title, LXW_ALIGN_VERTICAL_CENTER);

        label = workbook_add_format(m_book);
        format_set_bold(label);
        // A cell takes a single format, so a bold figure cannot combine `label` with `yen`: each
        // number format gets a bold, right-aligned twin for the summary blocks.
        for (auto [target, code] :
             {std::pair{&figureYen, YEN_FORMAT}, std::pair{&figureCount, COUNT_FORMAT},
              std::pair{&figurePercent, PERCENT_FORMAT}}) {
            *target = workbook_add_format(m_book);
            format_set_bold(*target);
            format_set_align(*target, LXW_ALIGN_RIGHT);
            format_set_num_format(*target, code);
        }
    }
    // Reached with an open workbook only when a builder threw before finish(). Closing frees the
    // library's memory; its result is dropped because a destructor must not throw. The folder
    // still exists at this point, since members are destroyed after this body.
    ~Book() {
        if (m_book) workbook_close(m_book);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // The library returns null for a name it rejects, such as one longer than 31 characters or one
    // already used in the workbook. The sheet belongs to the workbook and is not freed by the
    // caller.
    lxw_worksheet* sheet(const char* name) {
        lxw_worksheet* sheet = workbook_add_worksheet(m_book, name);
        if (!sheet) throw std::runtime_error(std::string("worksheet could not be added: ") + name);
        return sheet;
    }

    // Ends the Book's useful life: closing writes the file and frees the workbook with its sheets
    // and formats, so no pointer taken from them may be used afterwards. The bytes are read in
    // full before the temporary folder goes.
    QByteArray finish() {
        // The member is cleared before the close, so the destructor does not close the same
        // workbook a second time, even when check() throws.
        lxw_workbook* book = std::exchange(m_book, nullptr);
        check(workbook_close(book), "workbook could not be written");
        QFile file(QString::fromStdString(m_path));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("workbook could not be read back");
        return file.readAll();
    }

    // These formats are owned by the workbook and become invalid once it is closed. The first four
    // are for table cells, the `figure` ones for summary blocks.
    lxw_format* yen = nullptr;
    lxw_format* count = nullptr;
    lxw_format* percent = nullptr;
    lxw_format* date = nullptr;
    lxw_format* header = nullptr;
    lxw_format* title = nullptr;
    lxw_format* label = nullptr;
    lxw_format* figureYen = nullptr;
    lxw_format* figureCount = nullptr;
    lxw_format* figurePercent = nullptr;

private:
    lxw_format* numberFormat(const char* code) {
        lxw_format* format = workbook_add_format(m_book);
        format_set_num_format(format, code);
        return format;
    }

    // Deletes the folder and what is in it when the Book is destroyed, on success and on failure
    // alike.
    QTemporaryDir m_dir;
    std::string m_path;
    std::string m_tmp;
    lxw_doc_properties m_properties{};
    lxw_workbook* m_book = nullptr;
};

enum class Kind { Text, Yen, Count, Percent, Date };

// Writes the cells of one row left to right.
class RowWriter {
public:
    // Starts at `col`, so a block in the middle of a sheet can be written with the same calls as a
    // table at the left edge. It only borrows the book and the sheet, and is meant to be used as
    // one chained expression per row.
    RowWriter(Book& book, lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col = 0)
        : m_book(book), m_sheet(sheet), m_row(row), m_col(col) {}

    RowWriter& text(std::string_view value) {
        // An empty value writes no cell but still takes up its column, so the values after it stay
        // under their headers.
        if (!value.empty()) {
            // The library needs a NUL-terminated string, which a string_view does not promise; the
            // cleaned copy provides one and holds no NUL inside.
            m_scratch = cellText(value);
            worksheet_write_string(m_sheet, m_row, m_col, m_scratch.c_str(), nullptr);
        }
        ++m_col;
        return *this;
    }
    RowWriter& yen(double value) { return number(value, m_book.yen); }
    RowWriter& count(double value) { return number(value, m_book.count); }
    RowWriter& percent(double value) { return number(value, m_book.percent); }
    // Without a format the number shows in the spreadsheet's general style.
    RowWriter& number(double value, lxw_format* format = nullptr) {
        worksheet_write_number(m_sheet, m_row, m_col++, value, format);
        return *this;
    }
    // A business date as a date cell; text that is not a date stays text.
    RowWriter& date(std::string_view value) {
        // A real date cell sorts and filters by time. When parsing fails, text() writes the value
        // and moves the column itself, so both paths advance by exactly one.
        if (const auto parsed = domain::parseDate(value)) {
            lxw_datetime when{int(parsed->year()),
                              int(unsigned(parsed->month())),
                              int(unsigned(parsed->day())),
                              0,
                              0,
                              0};
            worksheet_write_datetime(m_sheet, m_row, m_col++, &when, m_book.date);
            return *this;
        }
        return text(value);
    }
    // Record ids as text: a spreadsheet keeps 15 significant digits and shows long numbers
    // in exponent form, so a number cell would change or hide the id.
    RowWriter& id(std::optional<RecordId> value) {
        // A missing id becomes an empty string, which text() turns into a blank cell that still
        // keeps its column.
        return text(value ? std::to_string(*value) : std::string());
    }

private:
    Book& m_book;
    lxw_worksheet* m_sheet;
    lxw_row_t m_row;
    lxw_col_t m_col;
    std::string m_scratch;
};

// The header row of a table at `row`: style, widths, filter and the frozen pane below it.
void writeHeader(Book& book, lxw_worksheet* sheet, lxw_row_t row,
                 std::initializer_list<const char*> headers) {
    lxw_col_t col = 0;
    for (const char* text : headers) {
        // Six units of room beside the text, kept between 10 and 28: "日付" gives 2 + 6 = 8 and is
        // raised to 10, "1個あたり原価" gives 7 + 6 = 13. "商品ID" would get 10, but the ID rule below
        // lifts it to 19.
        double width = std::clamp(textLength(text) + 6, 10, 28);
        // Record ids have up to 16 digits and are written as text: show them whole.
        if (std::string_view(text).ends_with("ID")) width = std::max(width, 19.0);
        worksheet_set_column(sheet, col, col, width, nullptr);
        ++col;
    }
    col = 0;
    for (const char* text : headers) worksheet_write_string(sheet, row, col++, text, book.header);
    // The range names the header row alone, as the number of data rows is not known here. The list
    // must not be empty, or size() - 1 would wrap around. A worksheet holds one filter, so this
    // function is for one table per sheet.
    worksheet_autofilter(sheet, row, 0, row, static_cast<lxw_col_t>(headers.size() - 1));
    // Everything down to and including the header stays in view. With the header at row 7 of a
    // list workbook, the title and the figures above it stay as well.
    worksheet_freeze_panes(sheet, row + 1, 0);
}

// Shared by the full workbook and the sales list. The 14 entries stand in the order of the calls
// in writeSaleLine: a column added, moved or removed here needs the same change there.
#define SALES_HEADERS                                                                     \
    {                                                                                     \
        "日付", "注文番号", "商品ID", "数量", "単価", "明細小計", "注文値引", "送料収入", \
            "決済手数料", "チャネル", "支払方法", "顧客名", "ステータス", "メモ"        \
    }

// Shared by the full workbook and the expense list; its 11 entries follow the order of the calls
// in writeExpense.
#define EXPENSE_HEADERS                                                                \
    {                                                                                  \
        "日付", "金額", "カテゴリー", "固定/変動", "支払先", "支払方法", "関連商品ID", \
            "関連ロットID", "共通経費", "按分方法", "メモ"                           \
    }

// Discount, shipping and fee belong to the order, not to the line, and are written as each line
// carries them. Adding up such a column can therefore count an order more than once;
// buildSalesWorkbook sums them per order instead.
void writeSaleLine(Book& book, lxw_worksheet* sheet, lxw_row_t row, const SaleLine& line) {
    RowWriter(book, sheet, row)
        .date(line.date)
        .text(line.orderNumber)
        .id(line.productId)
        .count(static_cast<double>(line.quantity))
        .yen(static_cast<double>(line.unitPrice))
        .yen(static_cast<double>(line.lineSubtotal))
        .yen(static_cast<double>(line.orderDiscount))
        .yen(static_cast<double>(line.shippingIncome))
        .yen(static_cast<double>(line.paymentFee))
        .text(line.channel)
        .text(line.paymentMethod)
        .text(line.customerName)
        .text(db::storedText(line.status))
        .text(line.memo);
}

// An expense without a category leaves both the category and the fixed/variable cell blank, and
// one without a product or batch leaves that id blank. Only a common expense is marked; the others
// have no text in that column.
void writeExpense(Book& book, lxw_worksheet* sheet, lxw_row_t row, const Expense& expense) {
    RowWriter(book, sheet, row)
        .date(expense.expenseDate)
        .yen(static_cast<double>(expense.amount))
        .text(expense.categoryName.value_or(""))
        .text(expense.categoryKind ? db::storedText(*expense.categoryKind) : "")
        .text(expense.payee)
        .text(expense.paymentMethod)
        .id(expense.productId)
        .id(expense.batchId)
        .text(expense.isCommon ? "はい" : "")
        .text(db::storedText(expense.allocationMethod))
        .text(expense.memo);
}

// A title in A1 of a list workbook, and its labelled figures below in columns A and C.
void writeListTitle(Book& book, lxw_worksheet* sheet, const std::string& title) {
    // The row is made taller for the 14 pt title. The title comes from the caller, so it passes
    // through cellText like the values of a table row.
    worksheet_set_row(sheet, 0, 26, nullptr);
    worksheet_write_string(sheet, 0, 0, cellText("KORVELA - " + title).c_str(), book.title);
}

// A labelled figure of a summary block.
struct Figure {
    // Points at text it does not own; the callers here pass string literals.
    const char* label;
    double value;
    lxw_format* format;
};

// One figure per row from `row` on: the label bold in `labelCol`, the value in `valueCol`.
void writeFigures(Book& book, lxw_worksheet* sheet, lxw_row_t row, lxw_col_t labelCol,
                  lxw_col_t valueCol, std::initializer_list<Figure> figures) {
    // Label and value share a row, and the row moves on only with the second write. Labels skip
    // cellText because they are fixed text of the program.
    for (const Figure& figure : figures) {
        worksheet_write_string(sheet, row, labelCol, figure.label, book.label);
        worksheet_write_number(sheet, row++, valueCol, figure.value, figure.format);
    }
}

// Folds an order's items into one cell as product id, quantity and unit price: two items read "12
// × 2 @ 1500 / 15 × 1 @ 800". An order without items gives an empty text and so a blank cell.
std::string orderLinesText(const Order& order) {
    std::string text;
    for (const OrderItem& item : order.items) {
        if (!text.empty()) text += " / ";
        text += std::to_string(item.productId) + " × " + std::to_string(item.quantity) + " @ " +
                std::to_string(item.unitPrice);
    }
    return text;
}

}  // namespace

namespace {

// The year-end page on one sheet: the title and the cost of sales, the closing stock below
// them (the sheet's filter), and to its right the statement's months and lines.
void writeYearEndSheet(Book& book, const YearEndWorkbookInput& input) {
    lxw_worksheet* sheet = book.sheet("Year End");
    // Printed on one page across, as the owner copies it into the statement.
    worksheet_set_landscape(sheet);
    // One page wide; the 0 leaves the height free, so a long stock list runs on to further pages
    // instead of shrinking to fit.
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_set_row(sheet, 0, 26, nullptr);
    worksheet_write_string(
        sheet, 0, 0,
        cellText(input.companyName + " - " + input.yearLabel + " 決算（" + input.methodLabel + "）")
            .c_str(),
        book.title);
    // Fills rows 1 to 4 and leaves row 5 empty above the table headers in row 6. A further figure
    // would use up that gap, and two would reach the headers.
    writeFigures(book, sheet, 1, 0, 2,
                 {
                     {"期首商品棚卸高", double(input.cost.opening), book.figureYen},
                     {"仕入金額", double(input.cost.purchases), book.figureYen},
                     {"期末商品棚卸高", double(input.cost.closing), book.figureYen},
                     {"売上原価", double(input.cost.cost), book.figureYen},
                 });
    constexpr lxw_row_t TOP = 6;
    constexpr lxw_col_t MONTHS = 6, LINES = 10;
    worksheet_set_column(sheet, 0, 0, 28, nullptr);
    worksheet_set_column(sheet, MONTHS, MONTHS, 8, nullptr);
    worksheet_set_column(sheet, MONTHS + 1, MONTHS + 2, 16, nullptr);
    worksheet_set_column(sheet, LINES, LINES, 26, nullptr);  // the statement's longest line
    worksheet_set_column(sheet, LINES + 1, LINES + 1, 16, nullptr);
    // The stock (with the sheet's one filter), and to its right the statement's months and
    // lines. Written row by row: the workbook streams its rows and drops a write to a row
    // it has passed.
    writeHeader(book, sheet, TOP, {"商品", "数量", "単価", "評価額", "注記"});
    // Writes header cells only. writeHeader cannot serve these two blocks, because it starts at
    // column 0, sets widths from there and would replace the sheet's filter.
    const auto heading = [&](lxw_col_t col, std::initializer_list<const char*> texts) {
        for (const char* text : texts) worksheet_write_string(sheet, TOP, col++, text, book.header);
    };
    heading(MONTHS, {"月", "売上(収入)金額", "仕入金額"});
    heading(LINES, {"科目", "金額"});
    // The longest of the three blocks decides, and the months need one row more for their total: 3
    // stock items, 12 months and 8 lines give 13 rows.
    const std::size_t rows =
        std::max({input.stock.size(), input.months.size() + 1, input.statementLines.size()});
    // Summed while the month rows are written, so both totals are complete when the loop reaches
    // the row after the last month. With no months that row is the first one and shows 0.
    Yen revenue = 0, purchases = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const lxw_row_t row = TOP + 1 + lxw_row_t(i);
        if (i < input.stock.size()) {
            const auto& r = input.stock[i];
            RowWriter(book, sheet, row)
                .text(r.name)
                .count(double(r.quantity))
                .yen(double(r.unitCost))
                .yen(double(r.value))
                .text(r.note);
        }
        if (i < input.months.size()) {
            const domain::StatementMonth& m = input.months[i];
            // Takes the two digits after "YYYY-" and drops a leading zero through the number:
            // "2025-04" gives "04", then 4, then "4月". A month text shorter than five characters,
            // or without digits there, makes substr or stoi throw and ends the build.
            RowWriter(book, sheet, row, MONTHS)
                .text(std::to_string(std::stoi(m.month.substr(5, 2))) + "月")
                .yen(double(m.revenue))
                .yen(double(m.purchases));
            revenue += m.revenue;
            purchases += m.purchases;
        } else if (i == input.months.size()) {
            worksheet_write_string(sheet, row, MONTHS, "計", book.label);
            worksheet_write_number(sheet, row, MONTHS + 1, double(revenue), book.figureYen);
            worksheet_write_number(sheet, row, MONTHS + 2, double(purchases), book.figureYen);
        }
        if (i < input.statementLines.size()) {
            const auto& [line, amount] = input.statementLines[i];
            RowWriter(book, sheet, row, LINES).text(line).yen(double(amount));
        }
    }
}

}  // namespace

// Sheets appear in the order they are added. Each block completes its own sheet, with the header
// in row 0 and data from row 1, so blocks can be moved without affecting each other's rows. An
// exception in between leaves through Book's destructor.
QByteArray buildExcelWorkbook(const WorkbookInput& input, std::time_t createdAt) {
    Book book(createdAt);

    {
        lxw_worksheet* sheet = book.sheet("Dashboard");
        const std::string heading =
            cellText(input.companyName + " - " + input.periodLabel + " 損益サマリー");
        // The title spans A:F; F takes what the 14 pt title needs beyond the other five.
        const double needed = displayWidth(heading) * 1.45 + 2;
        worksheet_set_column(sheet, 0, 4, 10, nullptr);
        // Columns A to E give 5 × 10 = 50 units, so F is set only when the title needs more than
        // 10 beyond them. A heading of width 50 needs 50 × 1.45 + 2 = 74.5 and makes F 24.5 wide.
        // 255 is the widest column Excel allows.
        if (needed > 60) worksheet_set_column(sheet, 5, 5, std::min(needed - 50, 255.0), nullptr);
        worksheet_set_row(sheet, 0, 28, nullptr);
        worksheet_merge_range(sheet, 0, 0, 0, 5, heading.c_str(), book.title);
        const domain::PeriodStats& s = input.stats;
        // Labels stand in column B and values in D, from row 2 on. The margins arrive as
        // percentages, while the percent format expects a fraction, hence the division: 35.2 is
        // stored as 0.352.
        writeFigures(book, sheet, 2, 1, 3,
                     {
                         {"総売上", double(s.totalRevenue), book.figureYen},
                         {"商品売上", double(s.goodsRevenue), book.figureYen},
                         {"値引", double(s.discount), book.figureYen},
                         {"送料収入", double(s.shippingIncome), book.figureYen},
                         {"商品原価", double(s.cogs), book.figureYen},
                         {"粗利益", double(s.grossProfit), book.figureYen},
                         {"その他経費", double(s.otherExpenses), book.figureYen},
                         {"純利益", double(s.netProfit), book.figureYen},
                         {"粗利益率", s.grossMarginPct / 100, book.figurePercent},
                         {"純利益率", s.netMarginPct / 100, book.figurePercent},
                         {"販売個数", double(s.unitsSold), book.figureCount},
                     });
    }
    {
        lxw_worksheet* sheet = book.sheet("Sales");
        writeHeader(book, sheet, 0, SALES_HEADERS);
        lxw_row_t row = 1;
        // Lines of every status are listed, cancelled and refunded ones included; the status
        // column tells them apart.
        for (const SaleLine& line : input.saleLines) writeSaleLine(book, sheet, row++, line);
    }
    {
        lxw_worksheet* sheet = book.sheet("Expenses");
        writeHeader(book, sheet, 0, EXPENSE_HEADERS);
        lxw_row_t row = 1;
        for (const Expense& expense : input.expenses) writeExpense(book, sheet, row++, expense);
    }
    {
        lxw_worksheet* sheet = book.sheet("Products");
        writeHeader(book, sheet, 0,
                    {"商品ID", "SKU", "商品名", "カテゴリー", "サイズ", "カラー", "販売価格",
                     "原価方式", "1個あたり原価", "有効", "メモ"});
        lxw_row_t row = 1;
        for (const Product& p : input.products) {
            // Costs are keyed by the record id, not by the `productId` text shown in the first
            // column. A product missing from the map is written with a cost of 0.
            const auto cost = input.unitCosts.find(p.id);
            RowWriter(book, sheet, row++)
                .text(p.productId)
                .text(p.sku)
                .text(p.name)
                .text(p.category)
                .text(p.size)
                .text(p.color)
                .yen(double(p.price))
                .text(db::storedText(p.costMethod))
                .yen(cost == input.unitCosts.end() ? 0.0 : double(cost->second))
                .text(p.isActive ? "有効" : "無効")
                .text(p.memo);
        }
    }
    {
        lxw_worksheet* sheet = book.sheet("Product Costs");
        writeHeader(book, sheet, 0, {"商品ID", "SKU", "商品名", "項目", "1個あたり金額"});
        lxw_row_t row = 1;
        for (const Product& p : input.products) {
            const auto items = input.costItemsByProduct.find(p.id);
            // A product without cost items still gets one row, so that it does not vanish from the
            // sheet. Its batches follow below either way: no items and one batch make two rows.
            if (items == input.costItemsByProduct.end() || items->second.empty()) {
                RowWriter(book, sheet, row++)
                    .text(p.productId)
                    .text(p.sku)
                    .text(p.name)
                    .text("(原価項目なし)")
                    .yen(0);
            } else {
                for (const ProductCostItem& item : items->second)
                    RowWriter(book, sheet, row++)
                        .text(p.productId)
                        .text(p.sku)
                        .text(p.name)
                        .text(item.label)
                        .yen(double(item.unitAmount));
            }
            const auto batches = input.batchesByProduct.find(p.id);
            if (batches == input.batchesByProduct.end()) continue;
            for (const ProductionBatch& batch : batches->second) {
                // The cost of the whole batch rather than of one piece; the label "ロット合計" marks
                // these rows.
                const Yen total = domain::batchTotalCost(batch);
                RowWriter(book, sheet, row++)
                    .text(p.productId)
                    .text(p.sku)
                    .text(p.name + " (" + batch.batchName + ")")
                    .text("ロット合計")
                    .yen(double(total));
            }
        }
    }
    {
        lxw_worksheet* sheet = book.sheet("Orders");
        writeHeader(book, sheet, 0,
                    {"注文番号", "日付", "ステータス", "チャネル", "支払方法", "顧客名", "商品明細",
                     "商品売上", "値引", "送料収入", "決済手数料", "合計", "メモ"});
        lxw_row_t row = 1;
        // One row per order whatever its status, with the items gathered in a single cell by
        // orderLinesText.
        for (const Order& order : input.orders) {
            const Yen goods = domain::orderGoodsTotal(order);
            RowWriter(book, sheet, row++)
                .text(order.orderNumber)
                .date(order.orderDate)
                .text(db::storedText(order.status))
                .text(order.channel)
                .text(order.paymentMethod)
                .text(order.customerName)
                .text(orderLinesText(order))
                .yen(double(goods))
                .yen(double(order.discount))
                .yen(double(order.shippingIncome))
                .yen(double(order.paymentFee))
                .yen(double(domain::orderTotal(order)))
                .text(order.memo);
        }
    }
    {
        lxw_worksheet* sheet = book.sheet("Profit Analysis");
        writeHeader(book, sheet, 0,
                    {"商品ID", "商品名", "SKU", "販売個数", "売上", "商品原価", "粗利益",
                     "粗利益率", "経費按分", "純利益", "純利益率"});
        // Points into input.products, which stays unchanged while the sheet is written. If an id
        // occurs twice, emplace keeps the first product.
        std::unordered_map<RecordId, const Product*> byId;
        for (const Product& p : input.products) byId.emplace(p.id, &p);
        lxw_row_t row = 1;
        for (const domain::RankingRow& r : input.ranking) {
            const auto found = byId.find(r.productId);
            // A ranked product that is not in the product list keeps its row, id and figures; only
            // its name and SKU stay blank.
            const Product* p = found == byId.end() ? nullptr : found->second;
            // The allocated expenses are the step from gross to net profit, so they show as a
            // negative amount: gross 5,000 and net 4,200 give -800.
            RowWriter(book, sheet, row++)
                .id(r.productId)
                .text(p ? p->name : "")
                .text(p ? p->sku : "")
                .count(double(r.quantity))
                .yen(double(r.revenue))
                .yen(double(r.cogs))
                .yen(double(r.grossProfit))
                .percent(r.grossMarginPct / 100)
                .yen(double(r.netProfit - r.grossProfit))
                .yen(double(r.netProfit))
                .percent(r.netMarginPct / 100);
        }
    }
    {
        lxw_worksheet* sheet = book.sheet("Monthly Summary");
        writeHeader(book, sheet, 0,
                    {"月", "売上", "商品原価", "粗利益", "経費", "純利益", "純利益率"});
        lxw_row_t row = 1;
        // The margin is worked out here as a fraction, so it is not divided by 100 as on the other
        // sheets: 300 net of 1,200 revenue gives 0.25. A month without revenue gets 0 instead of a
        // division by zero.
        for (const domain::MonthlySummaryRow& m : input.monthlySummary)
            RowWriter(book, sheet, row++)
                .text(m.month)
                .yen(double(m.revenue))
                .yen(double(m.cogs))
                .yen(double(m.grossProfit))
                .yen(double(m.expenses))
                .yen(double(m.netProfit))
                .percent(m.revenue == 0 ? 0.0 : double(m.netProfit) / double(m.revenue));
    }
    // The year-end sheet comes last and only when its input is set.
    if (input.yearEnd) writeYearEndSheet(book, *input.yearEnd);
    return book.finish();
}

QByteArray buildSalesWorkbook(const std::vector<SaleLine>& lines, std::time_t createdAt,
                              const std::string& title) {
    Book book(createdAt);
    lxw_worksheet* sheet = book.sheet("Sales");

    Yen goods = 0, discount = 0, shipping = 0, fee = 0;
    std::int64_t pieces = 0;
    // Orders whose discount, shipping and fee have been added already. Lines of 1,000 and 500 in
    // one order with a discount of 200 and shipping of 300 give goods of 1,500 and a total of
    // 1,500 - 200 + 300 = 1,600.
    std::set<RecordId> counted;
    for (const SaleLine& line : lines) {
        // Cancelled and refunded lines stay out of the figures but are still listed in the table
        // below, so the column sums of the table can differ from the figures above it.
        if (line.status == OrderStatus::Cancelled || line.status == OrderStatus::Refunded) continue;
        goods += line.lineSubtotal;
        pieces += line.quantity;
        if (!counted.insert(line.orderId).second) continue;
        discount += line.orderDiscount;
        shipping += line.shippingIncome;
        fee += line.paymentFee;
    }

    writeListTitle(book, sheet, title);
    // Six figures fill rows 1 to 6 exactly, right above the header in row 7. One more needs the
    // header and the first data row moved down.
    writeFigures(
        book, sheet, 1, 0, 2,
        {
            {"総売上（商品 - 値引 + 送料）", double(goods - discount + shipping), book.figureYen},
            {"商品売上", double(goods), book.figureYen},
            {"値引", double(discount), book.figureYen},
            {"送料収入", double(shipping), book.figureYen},
            {"決済手数料", double(fee), book.figureYen},
            {"販売個数", double(pieces), book.figureCount},
        });
    writeHeader(book, sheet, 7, SALES_HEADERS);
    lxw_row_t row = 8;
    for (const SaleLine& line : lines) writeSaleLine(book, sheet, row++, line);
    return book.finish();
}

QByteArray buildExpensesWorkbook(const std::vector<Expense>& expenses, std::time_t createdAt,
                                 const std::string& title) {
    Book book(createdAt);
    lxw_worksheet* sheet = book.sheet("Expenses");

    // An expense without a category is neither kind: its own figure, as in the list.
    Yen total = 0, fixed = 0, variable = 0, uncategorised = 0, common = 0;
    // Each amount goes into exactly one of fixed, variable or uncategorised, so these three add up
    // to the total. Common cuts across them: a fixed common expense of 1,000 and an uncategorised
    // one of 500 give total 1,500, fixed 1,000, uncategorised 500 and common 1,000.
    for (const Expense& e : expenses) {
        total += e.amount;
        (!e.categoryKind                          ? uncategorised
         : *e.categoryKind == CategoryKind::Fixed ? fixed
                                                  : variable) += e.amount;
        if (e.isCommon) common += e.amount;
    }
    writeListTitle(book, sheet, title);
    // The same layout as the sales list: six figures in rows 1 to 6, the header in row 7, data
    // from row 8.
    writeFigures(book, sheet, 1, 0, 2,
                 {
                     {"経費合計", double(total), book.figureYen},
                     {"固定費", double(fixed), book.figureYen},
                     {"変動費", double(variable), book.figureYen},
                     {"未分類", double(uncategorised), book.figureYen},
                     {"共通経費（按分対象）", double(common), book.figureYen},
                     {"件数", double(expenses.size()), book.figureCount},
                 });
    writeHeader(book, sheet, 7, EXPENSE_HEADERS);
    lxw_row_t row = 8;
    for (const Expense& expense : expenses) writeExpense(book, sheet, row++, expense);
    return book.finish();
}

// The same sheet that buildExcelWorkbook appends, here as a workbook of its own, so a change in
// writeYearEndSheet shows in both.
QByteArray buildYearEndWorkbook(const YearEndWorkbookInput& input, std::time_t createdAt) {
    Book book(createdAt);
    writeYearEndSheet(book, input);
    return book.finish();
}

}  // namespace korvela::exports
