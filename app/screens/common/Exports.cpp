/*
 * Writes reports, workbooks and CSV text to files the owner chooses, and reads shop orders in from
 * a CSV. An export first copies or computes its input on the calling thread, then hands it to
 * buildAndSave, which builds the bytes on a worker and resumes to open the save dialog; the PDF
 * exports pass through saveReportPdf on the way. The import runs in two worker stages, a read with
 * a preview and then the store, with the owner's decision between them. The context is held by
 * reference or pointer across these suspensions, so it must outlive every task started here.
 */
#include "Exports.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <ctime>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "AppContext.h"
#include "Csv.h"
#include "DashboardFigures.h"
#include "Database.h"
#include "Dates.h"
#include "FormFields.h"
#include "Format.h"
#include "Modal.h"
#include "PdfReport.h"
#include "Repositories.h"
#include "SaleLines.h"
#include "ShopImportPreview.h"
#include "Widgets.h"
#include "Workbooks.h"
#include "YearEndFigures.h"

namespace korvela::screens {

namespace {

domain::DateRange rangeOf(const ExportPeriod& period, const domain::Clock& clock) {
    // A preset wins over the range: with one set, `period.range` is ignored and the days are
    // worked out from the clock at the time of the call.
    return period.preset ? domain::rangeForPreset(*period.preset, {}, clock) : period.range;
}

std::time_t nowSeconds(const domain::Clock& clock) {
    // The cast drops the fraction of a second. Callers take this time before the worker starts, so
    // it marks the request and not the end of the build.
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count());
}

void showFailure(shell::AppContext& context, const char* title, const std::exception& error) {
    context.showToast(QStringLiteral("error"), QString::fromUtf8(title),
                      QString::fromUtf8(error.what()));
}

// Builds off the UI thread and saves; a failed build shows `failTitle`.
template <typename Build>
QCoro::Task<> buildAndSave(shell::AppContext& context, Build build, const char* failTitle,
                           const char* logTag, std::string name, std::string filterName,
                           std::string extension) {
    // The build and the strings are parameters by value because they must live in the coroutine's
    // frame while it is suspended. The title and tag stay plain pointers, so callers have to pass
    // string literals or other text that outlives the task.
    QByteArray bytes;
    try {
        auto building = context.runOffUi(std::move(build));
        bytes = co_await building;
    } catch (const std::exception& error) {
        // A null tag means the failure is shown to the owner but not logged.
        if (logTag) qWarning("%s: %s", logTag, error.what());
        showFailure(context, failTitle, error);
        co_return;
    }
    // Reached only with finished bytes, so a failed build never opens the save dialog. The result
    // can be dropped, since saveExportFile shows its own notices.
    saveExportFile(context, name, bytes, filterName, extension);
}

// A report drawn off the UI thread with the installation's faces and the settings' logo,
// then saved under `name`.
QCoro::Task<> saveReportPdf(shell::AppContext& context,
                            std::shared_ptr<exports::ReportPdfInput> input, std::string name,
                            const char* logTag) {
    shell::AppContext* ctx = &context;
    const std::string resources = context.files.resourcePath("");
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = buildAndSave(
        context,
        [ctx, input, resources] {
            // The faces are loaded before the report is drawn with them. The logo is read here on
            // the worker as well, and one that is absent or unreadable comes back as nothing, so
            // the report is still made without it.
            exports::loadReportFonts(resources);
            input->logoBytes = loadLogoBytes(*ctx);
            return exports::generatePdfReport(*input, ctx->clock);
        },
        "PDFの作成に失敗しました", logTag, std::move(name), "PDF", "pdf");
    co_await saving;
}

// A bar over the window while a long import runs.
class ImportProgress : public shell::Modal {
public:
    explicit ImportProgress(QWidget* window)
        : Modal(QStringLiteral("Shopify CSVを取り込み中…"),
                QStringLiteral("終わるまでお待ちください。"), false, window) {
        m_bar = new QProgressBar(this);
        // The bar counts in thousandths: `show` turns a share of 0 to 1 into steps, so 250 of 2000
        // orders is 0.125 and stands at 125.
        m_bar->setRange(0, 1000);
        m_bar->setObjectName(QStringLiteral("importProgress"));
        m_step = new QLabel(QStringLiteral("ファイルを読み込んでいます"), this);
        body()->addWidget(m_step);
        body()->addWidget(m_bar);
    }
    // This overload hides QWidget::show() for callers holding an ImportProgress, which is why the
    // dialog is brought up with open().
    void show(const QString& step, double share) {
        m_step->setText(step);
        m_bar->setValue(static_cast<int>(share * 1000));
    }
    // A 「中止」 that asks the store to stop after the batch it is in.
    void offerStop(std::shared_ptr<std::atomic<bool>> stop) {
        auto* button = shell::makeButton(QStringLiteral("中止"), "outline", "default", this);
        button->setObjectName(QStringLiteral("stopImport"));
        body()->addWidget(button, 0, Qt::AlignRight);
        // The click only raises the flag, which the worker polls between its steps. The flag is
        // shared by pointer because the button and the worker's task each hold it, and neither has
        // to outlive the other.
        connect(button, &QPushButton::clicked, this, [this, button, stop] {
            stop->store(true);
            button->setEnabled(false);
            m_step->setText(QStringLiteral("中止しています…"));
        });
    }

private:
    QProgressBar* m_bar;
    QLabel* m_step;
};

// Progress from a worker thread, shown on the UI thread while the bar exists.
exports::Progress progressTo(QPointer<ImportProgress> bar, QString step) {
    // Without a bar, as for a small file, the callback is left empty and no progress is posted.
    if (!bar) return {};
    return [bar, step](std::int64_t done, std::int64_t total) {
        // Widgets may be touched on the UI thread only, so the call is queued to the bar's own
        // thread. It may run after the dialog has gone, hence the second look at the pointer
        // inside. A total of zero counts as complete, which also avoids dividing by it.
        QMetaObject::invokeMethod(
            bar.data(),
            [bar, step, done, total] {
                if (bar) bar->show(step, total > 0 ? double(done) / double(total) : 1.0);
            },
            Qt::QueuedConnection);
    };
}

// In bytes, 524,288. The comparison is strict, so a file of exactly this size still imports
// without a bar.
constexpr qint64 LARGE_FILE = 512 * 1024;

}  // namespace

std::string exportDateStamp(const domain::Clock& clock) {
    // The first ten characters of an ISO time are its date: "2026-03-05T09:30:00" gives
    // "2026-03-05".
    return db::nowIso(clock).substr(0, 10);
}

std::optional<std::string> saveExportFileQuietly(shell::AppContext& context,
                                                 const std::string& name, const QByteArray& bytes,
                                                 const std::string& filterName,
                                                 const std::string& extension) {
    // A cancel and a failure both end as nullopt, so the caller cannot tell them apart; the
    // failure has already been logged and shown by then.
    try {
        return context.files.saveFileAs(name, {filterName, {extension}}, bytes);
    } catch (const std::exception& error) {
        qWarning("file save failed: %s", error.what());
        showFailure(context, "ファイルの保存に失敗しました", error);
        return std::nullopt;
    }
}

bool saveExportFile(shell::AppContext& context, const std::string& name, const QByteArray& bytes,
                    const std::string& filterName, const std::string& extension) {
    const std::optional<std::string> chosen =
        saveExportFileQuietly(context, name, bytes, filterName, extension);
    // Nothing more is said here: a cancel needs no notice, and a failure has had its own.
    if (!chosen) return false;
    // The file the owner chose, which may not be the name proposed.
    context.showToast(QStringLiteral("success"), QStringLiteral("ファイルを保存しました"),
                      QFileInfo(QString::fromStdString(*chosen)).fileName());
    return true;
}

std::optional<QByteArray> loadLogoBytes(shell::AppContext& context) {
    try {
        const Settings settings = db::getSettings(context.db);
        // No path means no logo is set, which is an ordinary case and is not logged. A read that
        // throws is logged below without a notice, as the report can do without the picture.
        if (settings.logoPath.empty()) return std::nullopt;
        return context.files.readFileBytes(settings.logoPath);
    } catch (const std::exception& error) {
        qWarning("logo load failed: %s", error.what());
        return std::nullopt;
    }
}

QCoro::Task<> exportExcelReport(shell::AppContext& context, ExportPeriod period) {
    auto input = std::make_shared<exports::WorkbookInput>();
    // Declared outside the try because the file name below needs it after the gathering is done.
    domain::DateRange range;
    try {
        // Gathered here: the data store's lists are replaced on this thread only.
        const domain::DataSnapshot& data = context.data.data();
        range = rangeOf(period, context.clock);
        // The settings may not be loaded yet; the default company name of a fresh Settings stands
        // in then.
        const auto& settings = context.app.state().settings;
        input->companyName = settings ? settings->companyName : Settings{}.companyName;
        input->periodLabel = domain::formatPeriodLabel(range, context.clock);
        input->stats = domain::periodStats(data, range);
        input->ranking = domain::productRanking(data, range);
        input->monthlySummary = domain::buildMonthlySummary(data, range);
        input->saleLines = domain::saleLinesIn(data.orders, range);
        input->expenses =
            recordsInRange(data.expenses, range, [](const Expense& e) { return e.expenseDate; });
        input->orders =
            recordsInRange(data.orders, range, [](const Order& o) { return o.orderDate; });
        // These lists go in whole: the period narrows the sales, orders and expenses above, but
        // not the products and their costs.
        input->products = data.products;
        input->costItemsByProduct = data.costItemsByProduct;
        input->batchesByProduct = data.batchesByProduct;
        input->unitCosts = data.unitCosts;
        // The year-end sheet of the calendar year the period ends in: a sole proprietor's
        // statement is always for the calendar year.
        const int startMonth = 1;
        // With January as the start, a period from 2025-12-01 to 2026-02-28 gets the sheet of
        // 2026, the year of its last day. If the end cannot be parsed, yearEnd stays unset and the
        // rest of the workbook is still built.
        if (const auto end = domain::parseDate(range.end))
            input->yearEnd =
                yearEndFigures(data, startMonth, domain::fiscalYearContaining(startMonth, *end),
                               input->companyName, context.clock)
                    .sheet;
    } catch (const std::exception& error) {
        showFailure(context, "Excelの作成に失敗しました", error);
        co_return;
    }
    const std::time_t created = nowSeconds(context.clock);
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = buildAndSave(
        context, [input, created] { return exports::buildExcelWorkbook(*input, created); },
        "Excelの作成に失敗しました", nullptr,
        "KORVELA-Finance-" + range.start + "-" + range.end + ".xlsx", "Excel", "xlsx");
    co_await saving;
}

QCoro::Task<> exportSalesWorkbook(shell::AppContext& context, std::vector<SaleLine> lines) {
    // The list belongs to this call and is moved into the build, so later changes to the page's
    // rows cannot reach the worker.
    const std::time_t created = nowSeconds(context.clock);
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = buildAndSave(
        context,
        [lines = std::move(lines), created] { return exports::buildSalesWorkbook(lines, created); },
        "Excelの作成に失敗しました", nullptr, "sales-" + exportDateStamp(context.clock) + ".xlsx",
        "Excel", "xlsx");
    co_await saving;
}

QCoro::Task<> exportExpensesWorkbook(shell::AppContext& context, std::vector<Expense> expenses) {
    const std::time_t created = nowSeconds(context.clock);
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = buildAndSave(
        context,
        [expenses = std::move(expenses), created] {
            return exports::buildExpensesWorkbook(expenses, created);
        },
        "Excelの作成に失敗しました", nullptr,
        "expenses-" + exportDateStamp(context.clock) + ".xlsx", "Excel", "xlsx");
    co_await saving;
}

QCoro::Task<> exportYearEndWorkbook(shell::AppContext& context, exports::YearEndWorkbookInput input,
                                    std::string fileName) {
    // Unlike the other workbooks, this one passes a log tag, and the caller gives the whole file
    // name, extension included.
    const std::time_t created = nowSeconds(context.clock);
    // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
    auto saving = buildAndSave(
        context,
        [input = std::move(input), created] {
            return exports::buildYearEndWorkbook(input, created);
        },
        "Excelの作成に失敗しました", "year-end export failed", std::move(fileName), "Excel",
        "xlsx");
    co_await saving;
}

QCoro::Task<> exportYearEndPdf(shell::AppContext& context, exports::YearEndWorkbookInput input,
                               std::string periodLabel, std::string fileName) {
    auto report = std::make_shared<exports::ReportPdfInput>();
    report->title = "決算 " + input.yearLabel;
    report->subtitle = "Year-End Statement";
    report->periodLabel = periodLabel + " ・ " + input.methodLabel;
    report->companyName = input.companyName;
    const auto money = [](Yen v) { return domain::formatYen(double(v)); };
    // The first four tiles come from the cost of sales. The loop after them goes by label, so the
    // two totals keep this order wherever they stand in the statement, and a label that is not
    // found simply adds no tile.
    report->summary = {{"期首商品棚卸高", money(input.cost.opening)},
                       {"仕入金額", money(input.cost.purchases)},
                       {"期末商品棚卸高", money(input.cost.closing)},
                       {"売上原価", money(input.cost.cost)}};
    // The statement's own totals complete the second row of tiles.
    for (const char* label : {"売上(収入)金額", "差引金額"})
        for (const auto& [line, amount] : input.statementLines)
            if (line == label) report->summary.push_back({line, money(amount)});
    exports::PdfTable stock{{"商品", "数量", "単価", "評価額", "注記"}, {}};
    // A row that carries a note is drawn in red, so that it stands out from the plain ones.
    for (const auto& r : input.stock)
        stock.rows.push_back(
            {{r.name, std::to_string(r.quantity) + "個", money(r.unitCost), money(r.value), r.note},
             r.note.empty() ? exports::Tone::Default : exports::Tone::Red});
    report->productTable = std::move(stock);
    report->productHeading = "期末の在庫";
    exports::PdfTable lines{{"科目", "金額", ""}, {}};
    // Every line of the statement is listed, including the two already shown as tiles.
    for (const auto& [line, amount] : input.statementLines)
        lines.rows.push_back({{line, money(amount)}});
    report->expenseTable = std::move(lines);
    report->expenseHeading = "青色申告決算書（損益計算書）";
    auto saving =
        saveReportPdf(context, std::move(report), std::move(fileName), "year-end pdf failed");
    co_await saving;
}

QCoro::Task<> exportPdfReport(shell::AppContext& context, ExportPeriod period) {
    // Only these three presets draw the chart by day. Any other preset, and every explicit range,
    // goes by month, even a range of one week.
    const bool byDay =
        period.preset &&
        (*period.preset == "month" || *period.preset == "lastMonth" || *period.preset == "today");
    PdfReportOptions options;
    options.granularity = byDay ? "day" : "month";
    auto exporting = exportPdfReport(context, rangeOf(period, context.clock), std::move(options));
    co_await exporting;
}

QCoro::Task<> exportPdfReport(shell::AppContext& context, domain::DateRange range,
                              PdfReportOptions options) {
    auto input = std::make_shared<exports::ReportPdfInput>();
    try {
        input->title = options.title;
        input->subtitle = options.subtitle;
        input->periodLabel = domain::formatPeriodLabel(range, context.clock);
        const auto& settings = context.app.state().settings;
        input->companyName = settings ? settings->companyName : Settings{}.companyName;
        exports::fillStandardReport(*input, context.data.data(), range, options.granularity);
        // Assigned after the standard fill, so the caller's notes stand whatever the fill has put
        // there; options without notes clear the field.
        input->notes = options.notes;
    } catch (const std::exception& error) {
        qWarning("pdf export failed: %s", error.what());
        showFailure(context, "PDFの作成に失敗しました", error);
        co_return;
    }
    const std::string name = options.fileName.empty()
                                 ? "KORVELA-Report-" + range.start + "-" + range.end + ".pdf"
                                 : options.fileName;
    auto saving = saveReportPdf(context, std::move(input), name, "pdf export failed");
    co_await saving;
}

void exportCsvText(shell::AppContext& context, const std::string& name, const std::string& text) {
    QByteArray bytes;
    try {
        // The byte order mark goes first so that Excel reads the text as UTF-8 and Japanese
        // characters survive. This export is no coroutine: it builds and saves before it returns.
        bytes = QByteArray(exports::CSV_BOM) + QByteArray::fromStdString(text);
    } catch (const std::exception& error) {
        showFailure(context, "CSVの作成に失敗しました", error);
        return;
    }
    saveExportFile(context, name, bytes, "CSV", "csv");
}

QCoro::Task<std::optional<exports::ImportResult>> importShopCsv(shell::AppContext& context,
                                                                QWidget* window) {
    const std::optional<std::string> path = context.files.pickFile({"CSV", {"csv"}});
    if (!path) co_return std::nullopt;

    bool large = false;
    try {
        // Without a window there is nothing to lay a bar over, so the file counts as small
        // whatever its size, and no stop button is offered later either.
        large = window && context.files.fileStat(*path).size > LARGE_FILE;
    } catch (const std::exception&) {
        // The read below reports an unreadable file.
    }
    auto progress = large ? std::make_unique<ImportProgress>(window) : nullptr;
    if (progress) progress->open();
    QPointer<ImportProgress> bar(progress.get());

    // Read, grouped and compared with the books off the UI thread; nothing is stored yet.
    shell::AppContext* ctx = &context;
    using Reading = std::pair<std::vector<exports::ShopifyOrder>, exports::ImportResult>;
    Reading read;
    std::optional<QString> refused;
    try {
        const exports::Progress reading = progressTo(bar, QStringLiteral("注文を読み取っています"));
        // The task takes its own copy of the path, while the progress callback posts back to the
        // dialog, which stays open until the await below has ended.
        auto parsing = context.runOffUi([ctx, path = *path, reading] {
            const exports::DecodedCsv decoded = exports::decodeCsv(ctx->files.readFileBytes(path));
            Reading r;
            r.first = exports::groupShopifyOrders(exports::parseShopifyCsv(decoded.text, reading));
            if (!r.first.empty()) r.second = exports::previewShopifyImport(ctx->db, r.first);
            // Set after the preview because that assigns the whole result and would wipe an
            // encoding stored earlier.
            r.second.encoding = decoded.encoding;
            return r;
        });
        read = co_await parsing;
    } catch (const exports::CsvRefused& error) {
        // Kept for later instead of shown at once, so that the progress dialog is closed before
        // the notice appears.
        refused = QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        qWarning("shop csv read failed: %s", error.what());
    }
    progress.reset();
    if (refused) {
        context.showToast(QStringLiteral("error"),
                          QStringLiteral("ShopifyのCSVを読み込めませんでした"),
                          *refused + QStringLiteral("。ファイルを確認してください"));
        co_return std::nullopt;
    }
    // Two cases end here: a file in which no orders were found, and a read that failed with
    // anything other than CsvRefused, which left `read` as it was.
    if (read.first.empty()) {
        context.showToast(
            QStringLiteral("error"), QStringLiteral("ShopifyのCSVを読み込めませんでした"),
            QStringLiteral("ヘッダー名を確認してください（Name, Lineitem SKU など）"));
        co_return std::nullopt;
    }

    bool go = false;
    {
        // The preview lives in the coroutine's frame while the owner decides, and the block ends
        // its life before the second progress dialog opens.
        ShopImportPreview preview(read.second, window);
        preview.open();
        auto deciding = qCoro(&preview, &ShopImportPreview::decided);
        go = co_await deciding;
    }
    if (!go) co_return std::nullopt;

    // Made for small files too, since the import always asks it; without a button nobody raises it
    // and it stays false.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (large) {
        progress = std::make_unique<ImportProgress>(window);
        progress->offerStop(stop);
        progress->open();
        // The first dialog was destroyed after reading and emptied this pointer, so it has to be
        // aimed at the new one before the callback is made from it.
        bar = progress.get();
    }
    std::optional<exports::ImportResult> result;
    try {
        const exports::Progress storing = progressTo(bar, QStringLiteral("注文を保存しています"));
        db::Db* db = &context.db;
        // The orders are moved out of `read`, which must not be used for them after this point.
        // Database writes go through `context.write`, not through runOffUi as the reading did.
        auto importing = context.write([db, orders = std::move(read.first), storing, stop] {
            return exports::importShopifyOrders(*db, orders, storing,
                                                [stop] { return stop->load(); });
        });
        // ImportStopped is caught ahead of the general handler because it carries the failing
        // order's number and the counts stored before it, which the notice reports.
        result = co_await importing;
    } catch (const exports::ImportStopped& stopped) {
        context.showToast(
            QStringLiteral("error"), QStringLiteral("Shopifyの注文の取り込みに失敗しました"),
            QStringLiteral("注文 %1 を保存できませんでした（%2）。それまでに %3注文・新規商品 "
                           "%4件を保存しました。")
                .arg(QString::fromStdString(stopped.orderNumber), QString::fromUtf8(stopped.what()))
                .arg(stopped.stored.orders)
                .arg(stopped.stored.products));
    } catch (const std::exception& error) {
        showFailure(context, "Shopifyの注文の取り込みに失敗しました", error);
    }
    progress.reset();
    // Refreshed after failures and stops as well, since some orders may already be stored, and
    // before the closing notice, so the lists are renewed by the time it appears.
    co_await context.data.refresh();
    if (result && result->stopped)
        context.showToast(QStringLiteral("info"), QStringLiteral("取り込みを中止しました"),
                          QStringLiteral("中止までに保存した分: ") + importSummary(*result));
    else if (result)
        context.showToast(QStringLiteral("success"),
                          QStringLiteral("Shopifyの注文を取り込みました"), importSummary(*result));
    // A stopped import still returns its result, so the caller must look at `stopped` to tell it
    // from a complete one; after an exception it is empty.
    co_return result;
}

}  // namespace korvela::screens
