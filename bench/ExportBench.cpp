// What the exports cost on the large data set, each in a fresh process that has loaded the
// books: the full-period workbook next to its anchor, a minimal libxlsxwriter program that
// writes the same rows of every sheet with the same formats and nothing else; the PDF of a
// full year; the journal of every record in each bookkeeping format; the import of a
// 10,000-order shop export into a fresh database. Time and the
// peak memory the step adds above the loaded books. Prints one table. Then storing a
// parsed shop export of 10,000 orders, of every order of the set and of 185,000 orders
// (from the set scaled four times), next to the sqlite3 C
// API inserting the same rows (products, orders, lines) in one transaction into a fresh
// database of the same schema, its change-capture triggers firing as for the app.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include "BenchHost.h"
#include "CostModel.h"
#include "Database.h"
#include "Dates.h"
#include "JournalCsv.h"
#include "Measure.h"
#include "PdfReport.h"
#include "Repositories.h"
#include "SaleLines.h"
#include "ShopImport.h"
#include "Snapshot.h"
#include "SqliteAnchor.h"
#include "StoredText.h"
#include "Workbooks.h"

using namespace korvela;

using bench::median;
using bench::statusKb;

namespace {

constexpr int RUNS = 5;
// Used by the parent to write the shop file and by the import child to check the stored count, so
// both sides have to agree on it.
constexpr int IMPORT_ORDERS = 10000;

// Gathers every figure and list the workbook needs. Both the workbook and the anchor step call it
// inside their timed part, so its cost weighs equally on both sides of the ratio.
exports::WorkbookInput fullPeriod(const domain::DataSnapshot& data) {
    exports::WorkbookInput in;
    in.companyName = "KORVELA";
    in.periodLabel = "全期間";
    in.stats = domain::periodStats(data, domain::ALL_DATES);
    in.saleLines = domain::saleLinesIn(data.orders, domain::ALL_DATES);
    in.expenses = data.expenses;
    in.products = data.products;
    in.costItemsByProduct = data.costItemsByProduct;
    in.batchesByProduct = data.batchesByProduct;
    in.orders = data.orders;
    in.ranking = domain::productRanking(data, domain::ALL_DATES);
    in.monthlySummary = domain::buildMonthlySummary(data, domain::ALL_DATES);
    in.unitCosts = data.unitCosts;
    return in;
}

// The anchor: the same rows and cell formats, written straight through the C interface.
void minimalWorkbook(const exports::WorkbookInput& in, const std::string& path) {
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory and flushes it when a later
    // one begins. Cells must therefore be written row by row, from top to bottom, as the loops
    // below do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_format* yen = workbook_add_format(book);
    format_set_num_format(yen, exports::YEN_FORMAT);
    lxw_format* count = workbook_add_format(book);
    format_set_num_format(count, exports::COUNT_FORMAT);
    lxw_format* percent = workbook_add_format(book);
    format_set_num_format(percent, exports::PERCENT_FORMAT);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, exports::DATE_FORMAT);
    // Turns a stored date text into a real date cell. The parse result is dereferenced directly,
    // so the text has to be a valid date.
    const auto day = [&](lxw_worksheet* s, lxw_row_t r, lxw_col_t c, const std::string& text) {
        const auto d = *domain::parseDate(text);
        lxw_datetime when{int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())), 0, 0, 0};
        worksheet_write_datetime(s, r, c, &when, date);
    };
    // An empty text writes no cell at all, which keeps blank optional fields out of the file.
    const auto str = [](lxw_worksheet* s, lxw_row_t r, lxw_col_t c, const std::string& text) {
        if (!text.empty()) worksheet_write_string(s, r, c, text.c_str(), nullptr);
    };

    // No figures are computed for this sheet: eleven cells, rows 2 to 12 of column 3, get the
    // number 1 in the yen format.
    lxw_worksheet* s = workbook_add_worksheet(book, "Dashboard");
    for (lxw_row_t r = 2; r < 13; ++r) worksheet_write_number(s, r, 3, 1, yen);
    s = workbook_add_worksheet(book, "Sales");
    // Rows count from zero. Starting at 1 leaves the top row free, and the sheets that follow do
    // the same.
    lxw_row_t r = 1;
    for (const SaleLine& l : in.saleLines) {
        day(s, r, 0, l.date);
        str(s, r, 1, l.orderNumber);
        str(s, r, 2, std::to_string(l.productId));
        worksheet_write_number(s, r, 3, double(l.quantity), count);
        worksheet_write_number(s, r, 4, double(l.unitPrice), yen);
        worksheet_write_number(s, r, 5, double(l.lineSubtotal), yen);
        worksheet_write_number(s, r, 6, double(l.orderDiscount), yen);
        worksheet_write_number(s, r, 7, double(l.shippingIncome), yen);
        worksheet_write_number(s, r, 8, double(l.paymentFee), yen);
        str(s, r, 9, l.channel);
        str(s, r, 10, l.paymentMethod);
        str(s, r, 11, l.customerName);
        str(s, r, 12, std::string(db::storedText(l.status)));
        str(s, r, 13, l.memo);
        ++r;
    }
    s = workbook_add_worksheet(book, "Expenses");
    r = 1;
    for (const Expense& e : in.expenses) {
        day(s, r, 0, e.expenseDate);
        worksheet_write_number(s, r, 1, double(e.amount), yen);
        str(s, r, 2, e.categoryName.value_or(""));
        str(s, r, 3, e.categoryKind ? std::string(db::storedText(*e.categoryKind)) : "");
        str(s, r, 4, e.payee);
        str(s, r, 5, e.paymentMethod);
        str(s, r, 6, e.productId ? std::to_string(*e.productId) : "");
        str(s, r, 7, e.batchId ? std::to_string(*e.batchId) : "");
        str(s, r, 8, e.isCommon ? "はい" : "");
        str(s, r, 9, std::string(db::storedText(e.allocationMethod)));
        str(s, r, 10, e.memo);
        ++r;
    }
    s = workbook_add_worksheet(book, "Products");
    r = 1;
    for (const Product& p : in.products) {
        str(s, r, 0, p.productId);
        str(s, r, 1, p.sku);
        str(s, r, 2, p.name);
        worksheet_write_number(s, r, 6, double(p.price), yen);
        // at() throws for a missing key, so every product in the list needs an entry in unitCosts.
        worksheet_write_number(s, r, 8, double(in.unitCosts.at(p.id)), yen);
        ++r;
    }
    s = workbook_add_worksheet(book, "Product Costs");
    r = 1;
    // The row counter runs on across products, so the cost items of all products form one
    // continuous list.
    for (const auto& [id, items] : in.costItemsByProduct)
        for (const ProductCostItem& item : items) {
            str(s, r, 3, item.label);
            worksheet_write_number(s, r++, 4, double(item.unitAmount), yen);
        }
    s = workbook_add_worksheet(book, "Orders");
    r = 1;
    // Joins the lines into one cell and sums the goods. Two of product 7 at 500 and one of product
    // 9 at 300 give "7 × 2 @ 500 / 9 × 1 @ 300" and goods of 1300; with a discount of 100 and
    // shipping of 200, column 11 gets 1400.
    for (const Order& o : in.orders) {
        std::string lines;
        Yen goods = 0;
        for (const OrderItem& i : o.items) {
            if (!lines.empty()) lines += " / ";
            lines += std::to_string(i.productId) + " × " + std::to_string(i.quantity) + " @ " +
                     std::to_string(i.unitPrice);
            goods += i.quantity * i.unitPrice;
        }
        str(s, r, 0, o.orderNumber);
        day(s, r, 1, o.orderDate);
        str(s, r, 2, std::string(db::storedText(o.status)));
        str(s, r, 3, o.channel);
        str(s, r, 4, o.paymentMethod);
        str(s, r, 5, o.customerName);
        str(s, r, 6, lines);
        worksheet_write_number(s, r, 7, double(goods), yen);
        worksheet_write_number(s, r, 8, double(o.discount), yen);
        worksheet_write_number(s, r, 9, double(o.shippingIncome), yen);
        worksheet_write_number(s, r, 10, double(o.paymentFee), yen);
        worksheet_write_number(s, r, 11, double(goods - o.discount + o.shippingIncome), yen);
        str(s, r, 12, o.memo);
        ++r;
    }
    s = workbook_add_worksheet(book, "Profit Analysis");
    r = 1;
    for (const domain::RankingRow& row : in.ranking) {
        str(s, r, 0, std::to_string(row.productId));
        worksheet_write_number(s, r, 3, double(row.quantity), count);
        worksheet_write_number(s, r, 4, double(row.revenue), yen);
        // The row holds a percentage while the cell takes a fraction: 25 is written as 0.25.
        worksheet_write_number(s, r, 7, row.grossMarginPct / 100, percent);
        worksheet_write_number(s, r++, 9, double(row.netProfit), yen);
    }
    s = workbook_add_worksheet(book, "Monthly Summary");
    r = 1;
    for (const domain::MonthlySummaryRow& m : in.monthlySummary) {
        str(s, r, 0, m.month);
        worksheet_write_number(s, r++, 1, double(m.revenue), yen);
    }
    // Closing assembles the file and frees the workbook with its sheets and formats, so none of
    // these pointers may be used afterwards. It is part of the timed work.
    workbook_close(book);
}

// A shop order export of the books' first orders: 79 columns, one row per line, the
// order-level cells on the first row only.
void writeShopExport(const domain::DataSnapshot& data, const QString& path, int orders,
                     std::size_t noteLength = 0) {
    std::string text =
        "Name,Email,Financial Status,Paid at,Fulfillment Status,Fulfilled at,Accepts Marketing,"
        "Currency,Subtotal,Shipping,Taxes,Total,Discount Code,Discount Amount,Shipping Method,"
        "Created at,Lineitem quantity,Lineitem name,Lineitem price,Lineitem compare at price,"
        "Lineitem sku,Lineitem requires shipping,Lineitem taxable,Lineitem fulfillment status";
    // The header above names 24 columns; this adds "Column 25" to "Column 79", 55 more, which
    // makes 79.
    for (int i = 24; i < 79; ++i) text += ",Column " + std::to_string(i + 1);
    std::unordered_map<RecordId, const Product*> products;
    for (const Product& p : data.products) products.emplace(p.id, &p);
    int n = 0;
    for (const Order& o : data.orders) {
        // Compares before counting up: with `orders` at 2, the values 0 and 1 pass and 2 stops the
        // loop. Inside the body n is already one higher, so the first order is named #S1.
        if (n++ == orders) break;
        bool first = true;
        for (const OrderItem& item : o.items) {
            const auto p = products.find(item.productId);
            // An item whose product is not in the snapshot gets an empty SKU instead of being left
            // out.
            const std::string sku = p == products.end() ? "" : p->second->sku;
            // The line break comes before the row, because the header was written without one. The
            // name repeats on every line of an order, which is what ties its rows together.
            text += "\n\"#S" + std::to_string(n) + "\",\"buyer@example.jp\",";
            // Fills columns 3 to 14. Both branches must produce the same number of commas, or the
            // line item cells after them would shift into the wrong columns; the second leaves the
            // order-level values empty for further lines.
            text += first ? "\"paid\",\"" + o.orderDate + " 10:00:00 +0900\",\"fulfilled\",," +
                                "\"no\",\"JPY\",,\"" + std::to_string(o.shippingIncome) +
                                "\",,,,\"" + std::to_string(o.discount) + "\","
                          : ",,,,,\"\",,\"\",,,,,";
            // Columns 15 to 24 are written on each row, since they carry the line's own quantity,
            // price and SKU.
            text += "\"Standard\",\"" + o.orderDate + " 10:00:00 +0900\",\"" +
                    std::to_string(item.quantity) + "\",\"item\",\"" +
                    std::to_string(item.unitPrice) + ".00\",,\"" + sku + "\",true,true,fulfilled";
            // 54 empty cells and the note after them make up the 55 numbered columns, so every row
            // has as many cells as the header.
            for (int i = 24; i < 78; ++i) text += ",\"\"";
            text += ",\"" + std::string(noteLength, 'n') + "\"";
            first = false;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::exit(1);
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// The rows an import stored, table by table, in the order a fresh file takes them.
constexpr const char* STORED_TABLES[] = {"products", "orders", "order_items"};

// Inserts `rows` of each table into the fresh database file `path` in one transaction.
double insertWithSqlite(const std::string& path,
                        const std::vector<std::pair<std::string, Json>>& rows) {
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    // Foreign key checks are a setting of the connection and have to be turned on here. With them
    // on, products and orders must be inserted before the order_items that refer to them, the
    // order STORED_TABLES gives.
    sqlite3_exec(handle, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr,
                 nullptr);
    QElapsedTimer timer;
    // Started after opening and configuring the connection, and read after the COMMIT, so the time
    // covers the inserts and making them durable in one transaction.
    timer.start();
    sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const auto& [table, list] : rows) {
        // The column list comes from the first row, so a table without rows has nothing to build a
        // statement from.
        if (list.empty()) continue;
        std::string columns, marks;
        // Builds the column names and as many placeholders: columns id and name give "id, name"
        // and "?, ?". Values are bound by position, so each later row must have the same keys in
        // the same order, as rows of one SELECT * do.
        for (const auto& [column, value] : list[0].items()) {
            columns += (columns.empty() ? "" : ", ") + column;
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* insert = nullptr;
        // Prepared once per table and reused for its rows, so the SQL text is not parsed again for
        // each insert.
        sqlite3_prepare_v2(
            handle, ("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")").c_str(),
            -1, &insert, nullptr);
        for (const Json& row : list) {
            // SQLite numbers statement parameters from 1, not 0.
            int at = 1;
            for (const auto& [column, v] : row.items()) bench::bindJson(insert, at++, v);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                std::fprintf(stderr, "anchor insert failed: %s\n", sqlite3_errmsg(handle));
                std::exit(1);
            }
            // A statement that has been stepped must be reset before new values can be bound. The
            // old bindings stay, but the next row overwrites every one.
            sqlite3_reset(insert);
        }
        // Finalized before the connection closes, because sqlite3_close refuses to close while a
        // statement is still open.
        sqlite3_finalize(insert);
    }
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(handle);
    return ms;
}

// Storing a parsed export (`mode` "store"), or the anchor inserting what that stored
// ("storeAnchor"): prints "milliseconds orders".
int storeChild(const std::string& mode, const std::string& csv) {
    QFile file(QString::fromStdString(csv));
    file.open(QIODevice::ReadOnly);
    // Reading, decoding and grouping are done before a timer starts, so only the storing is
    // measured.
    const auto orders = exports::groupShopifyOrders(
        exports::parseShopifyCsv(exports::decodeCsvBytes(file.readAll())));
    QTemporaryDir dir;
    double ms = 0;
    int stored = 0;
    std::vector<std::pair<std::string, Json>> rows;
    {
        auto host = bench::BenchHost::openHost(dir.filePath(QStringLiteral("ours")).toStdString());
        db::Db d(host->bridge());
        // Called ahead of the timer, so what the first call has to set up is not counted as
        // storing.
        d.getDb();
        QElapsedTimer timer;
        timer.start();
        stored = exports::importShopifyOrders(d, orders).orders;
        ms = double(timer.nsecsElapsed()) / 1e6;
        // Read back after the time was taken. SELECT * brings the ids along, so the references
        // between the three tables still match when the anchor inserts the same rows elsewhere.
        if (mode == "storeAnchor")
            for (const char* table : STORED_TABLES)
                rows.emplace_back(table, d.select(std::string("SELECT * FROM ") + table));
    }
    if (mode == "storeAnchor") {
        const std::string fresh = dir.filePath(QStringLiteral("anchor")).toStdString();
        std::string path;
        {
            // A second host provides an empty database with the application's own schema. Only its
            // path is kept: the application's handle is closed before sqlite3 opens the file.
            auto host = bench::BenchHost::openHost(fresh);
            db::Db d(host->bridge());
            path = d.getDbFilePath();
            d.getDb()->close();
        }
        // Replaces the import's time. The import has to run in this mode too, since it supplies
        // the rows, but only the plain inserts are reported.
        ms = insertWithSqlite(path, rows);
    }
    // The second number is the order count from the import in both modes; main() needs it for the
    // orders per second.
    std::printf("%.1f %d\n", ms, stored);
    return 0;
}

// One step in this fresh process: prints "milliseconds peakKbAbove".
int child(const std::string& mode, const std::string& arg) {
    // These two modes print an order count where the others print kilobytes, so they are read by
    // the loop at the end of main() and not by run().
    if (mode == "store" || mode == "storeAnchor") return storeChild(mode, arg);
    QElapsedTimer timer;
    // Both modes return before the books are loaded below, so their memory baseline is a process
    // without the large snapshot.
    if (mode == "import" || mode == "parse") {
        // Reading and grouping a shop export; storing it too into a fresh database.
        QTemporaryDir dir;
        auto host = bench::BenchHost::openHost(dir.path().toStdString());
        db::Db d(host->bridge());
        // Parsing alone stores nothing, so only the import opens the database, and does so before
        // the memory baseline and the timer.
        if (mode == "import") d.getDb();
        // VmHWM is the highest resident size the process has reached so far and does not fall when
        // memory is freed. The difference taken later is what the step added above that peak, and
        // 0 if it stayed below it.
        const long before = statusKb("VmHWM:");
        timer.start();
        QFile file(QString::fromStdString(arg));
        file.open(QIODevice::ReadOnly);
        const std::string text = exports::decodeCsvBytes(file.readAll());
        const auto orders = exports::groupShopifyOrders(exports::parseShopifyCsv(text));
        if (orders.empty()) return 1;
        // A different number of stored orders ends the child with exit code 1, so the parent stops
        // instead of reporting the time of an incomplete import.
        if (mode == "import" && exports::importShopifyOrders(d, orders).orders != IMPORT_ORDERS)
            return 1;
        std::printf("%.1f %ld\n", double(timer.nsecsElapsed()) / 1e6, statusKb("VmHWM:") - before);
        return 0;
    }
    // Loaded before the baseline is read, so the snapshot counts neither as time nor as memory of
    // the step.
    const domain::DataSnapshot data = bench::loadSnapshot(bench::BenchHost::large().db());
    QTemporaryDir dir;
    const long before = statusKb("VmHWM:");
    timer.start();
    if (mode == "workbook") {
        const QByteArray bytes = exports::buildExcelWorkbook(fullPeriod(data), 0);
        if (bytes.isEmpty()) return 1;
    } else if (mode == "anchor") {
        minimalWorkbook(fullPeriod(data), dir.filePath(QStringLiteral("a.xlsx")).toStdString());
    } else if (mode == "pdf") {
        // Loading the fonts from the directory in `arg` is inside the timed part, as a fresh
        // process has to do it for its first report.
        exports::loadReportFonts(arg);
        exports::ReportPdfInput input;
        input.title = "損益レポート";
        input.subtitle = "Profit & Loss Report";
        input.periodLabel = "2025年";
        input.companyName = "KORVELA";
        exports::fillStandardReport(input, data, {"2025-01-01", "2025-12-31"}, "month");
        if (exports::generatePdfReport(input).isEmpty()) return 1;
    } else if (mode == "journal") {
        // What the export dialog's worker does for the whole books, at a first export: the
        // entries, the plan against an empty register, and the file.
        std::vector<domain::JournalEntry> entries =
            domain::journalEntries(data, {domain::ALL_DATES}, {}, {}, true);
        // The stock entries are moved behind the ordinary ones, so the plan sees both as a single
        // list.
        for (domain::JournalEntry& e : domain::stockEntries(data, {domain::ALL_DATES}, {}))
            entries.push_back(std::move(e));
        const domain::JournalPlan plan = domain::planJournal(
            entries, {}, {domain::ALL_DATES}, {}, "2099-12-31", domain::CorrectionDay::ExportDay);
        // `arg` is the format's key as main() passed it. An unknown key gives no format, and the
        // child then fails instead of timing nothing.
        const auto format = exports::journalFormatOfKey(arg);
        if (!format || exports::journalCsv(*format, plan.entries, "対象外").bytes.isEmpty())
            return 1;
    }
    std::printf("%.1f %ld\n", double(timer.nsecsElapsed()) / 1e6, statusKb("VmHWM:") - before);
    return 0;
}

// The medians of one step's runs; peakMb is the growth above the child's own baseline, not its
// total memory.
struct Sample {
    double ms = 0;
    double peakMb = 0;
};

// Starts this same executable once per run, because the peak mark of a process cannot fall: a
// second step in one process would hide behind the first. A child that fails or times out ends the
// whole benchmark.
Sample run(const QString& self, const QStringList& arguments, int runs = RUNS) {
    std::vector<double> ms, peak;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        process.start(self, arguments);
        // The limit is in milliseconds: ten minutes for a run.
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                         process.readAllStandardError().constData());
            std::exit(1);
        }
        double t = 0;
        long kb = 0;
        std::sscanf(process.readAllStandardOutput().constData(), "%lf %ld", &t, &kb);
        ms.push_back(t);
        // The child reports kilobytes: 2048 becomes 2 MB.
        peak.push_back(double(kb) / 1024);
    }
    // Time and memory are ranked separately, so the two medians may come from different runs.
    return {median(ms), median(peak)};
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is constructed, which is when Qt picks its
    // platform. A value already in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // A child leaves here, before the files and tables below are made. Without this branch each
    // child would start the whole benchmark again.
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return child(argv[2], argc > 3 ? argv[3] : "");
    const QString self = QCoreApplication::applicationFilePath();

    db::Db& books = bench::BenchHost::large().db();
    const domain::DataSnapshot data = bench::loadSnapshot(books);
    QTemporaryDir dir;
    const QString shopCsv = dir.filePath(QStringLiteral("orders_export.csv"));
    writeShopExport(data, shopCsv, IMPORT_ORDERS);
    // Every order of the set with a note on each line: a file of about 50 MB.
    const QString bigCsv = dir.filePath(QStringLiteral("orders_export_big.csv"));
    // The 280 characters of note per line go into the last column and make up much of the file's
    // size.
    writeShopExport(data, bigCsv, int(data.orders.size()), 280);

    // Interleaved, so that both see the same machine.
    Sample anchor, workbook;
    std::vector<double> anchorMs, workbookMs;
    for (int i = 0; i < RUNS; ++i) {
        // One run per call, so the alternation happens in this loop and the medians are taken
        // after it.
        anchor = run(self, {QStringLiteral("--child"), QStringLiteral("anchor")}, 1);
        workbook = run(self, {QStringLiteral("--child"), QStringLiteral("workbook")}, 1);
        anchorMs.push_back(anchor.ms);
        workbookMs.push_back(workbook.ms);
    }
    anchor.ms = median(anchorMs);
    workbook.ms = median(workbookMs);
    const Sample pdf = run(self, {QStringLiteral("--child"), QStringLiteral("pdf"),
                                  QStringLiteral(KORVELA_RESOURCES)});
    const Sample import = run(self, {QStringLiteral("--child"), QStringLiteral("import"), shopCsv});
    std::vector<std::pair<exports::JournalFormat, Sample>> journals;
    // The format travels to the child as its text key, which the child turns back into the enum
    // value.
    for (exports::JournalFormat f : exports::JOURNAL_FORMATS)
        journals.emplace_back(f,
                              run(self, {QStringLiteral("--child"), QStringLiteral("journal"),
                                         QString::fromUtf8(exports::journalFormatKey(f).data())}));
    const Sample parse = run(self, {QStringLiteral("--child"), QStringLiteral("parse"), bigCsv});
    const double bigMb = double(QFileInfo(bigCsv).size()) / 1024 / 1024;

    std::printf("\nlarge set: %zu orders, %zu lines, %zu expenses, %zu products; medians of %d\n",
                data.orders.size(), bench::lineCount(data.orders), data.expenses.size(),
                data.products.size(), RUNS);
    std::printf("| %-40s | %10s | %10s | %7s | %12s |\n", "what", "anchor", "ours", "ratio",
                "peak added");
    // The ratio is our time over the anchor's: 1200 ms against 800 ms prints 1.50×, so lower is
    // better.
    std::printf("| %-40s | %7.1f ms | %7.1f ms | %6.2f× | %9.1f MB |\n",
                "full-period workbook (vs minimal writer)", anchor.ms, workbook.ms,
                workbook.ms / anchor.ms, workbook.peakMb);
    std::printf("| %-40s | %10s | %7.1f ms | %7s | %9.1f MB |\n", "  minimal writer alone", "",
                anchor.ms, "", anchor.peakMb);
    std::printf("| %-40s | %10s | %7.1f ms | %7s | %9.1f MB |\n", "PDF report of 2025", "", pdf.ms,
                "", pdf.peakMb);
    std::printf("| %-40s | %10s | %7.1f ms | %7s | %9.1f MB |\n", "shop import, 10,000 orders", "",
                import.ms, "", import.peakMb);
    for (const auto& [format, sample] : journals)
        std::printf(
            "| %-40s | %10s | %7.1f ms | %7s | %9.1f MB |\n",
            ("journal of all records, " + std::string(exports::journalFormatKey(format))).c_str(),
            "", sample.ms, "", sample.peakMb);
    std::printf(
        "| %-40s | %10s | %7.1f ms | %7s | %9.1f MB |\n",
        qPrintable(QStringLiteral("shop file of %1 MB, read and grouped").arg(bigMb, 0, 'f', 0)),
        "", parse.ms, "", parse.peakMb);

    // Storing, next to sqlite3 inserting the same rows; interleaved, medians.
    const QString allCsv = dir.filePath(QStringLiteral("orders_export_all.csv"));
    writeShopExport(data, allCsv, int(data.orders.size()));
    // The size of the largest export a shop owner has sent us: 185,000 orders.
    const QString hugeCsv = dir.filePath(QStringLiteral("orders_export_185k.csv"));
    // Four times the default 50,000 orders is 200,000, enough to take 185,000 from. The snapshot
    // is a temporary and is released once the file is written.
    writeShopExport(bench::loadSnapshot(bench::BenchHost::scaled(4).db()), hugeCsv, 185000);
    std::printf("\nstoring a parsed shop export (goal: at least 50 %% of sqlite3's rate)\n");
    std::printf("| %-28s | %12s | %12s | %14s | %7s |\n", "orders", "sqlite3", "ours",
                "ours, orders/s", "share");
    // The small file is run three times and the two large ones once, where the median is simply
    // that single value.
    for (const auto& [csv, runs] :
         {std::pair{shopCsv, 3}, std::pair{allCsv, 1}, std::pair{hugeCsv, 1}}) {
        std::vector<double> oursMs, sqliteMs;
        int count = 0;
        for (int i = 0; i < runs; ++i) {
            // The modes alternate in separate processes, each with its own temporary database, so
            // neither finds data left by the other.
            for (const char* mode : {"store", "storeAnchor"}) {
                QProcess process;
                process.start(self, {QStringLiteral("--child"), QString::fromLatin1(mode), csv});
                if (!process.waitForFinished(3600000) || process.exitCode() != 0) {
                    std::fprintf(stderr, "%s failed: %s\n", mode,
                                 process.readAllStandardError().constData());
                    return 1;
                }
                double ms = 0;
                std::sscanf(process.readAllStandardOutput().constData(), "%lf %d", &ms, &count);
                (std::string(mode) == "store" ? oursMs : sqliteMs).push_back(ms);
            }
        }
        // Share is sqlite3's time over ours: 400 ms against 500 ms gives 80 %, so higher is better
        // here. The rate divides by seconds: 10,000 orders in 500 ms are 20,000 per second.
        const double ours = median(oursMs), sqlite = median(sqliteMs);
        std::printf("| %-28d | %9.0f ms | %9.0f ms | %14.0f | %6.0f%% |\n", count, sqlite, ours,
                    count / (ours / 1000), sqlite / ours * 100);
    }
    return 0;
}
