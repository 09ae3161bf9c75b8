#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Periods.h"
#include "Records.h"
#include "ShopImport.h"
#include "Workbooks.h"

class QWidget;

namespace korvela::shell {
struct AppContext;
}

// The exports as the pages start them: inputs gathered from the data store, files built
// off the UI thread, saved through the one save dialog, failures shown as notices.
namespace korvela::screens {

// A named period ("month", "lastMonth", …) or a range.
struct ExportPeriod {
    std::optional<std::string> preset;
    domain::DateRange range;

    static ExportPeriod named(std::string preset) { return {std::move(preset), {}}; }
    static ExportPeriod of(domain::DateRange range) { return {std::nullopt, std::move(range)}; }
};

// Copies of the records whose date (given by `date`) lies in `range`.
template <typename T, typename Date>
std::vector<T> recordsInRange(const std::vector<T>& all, const domain::DateRange& range,
                              Date date) {
    std::vector<T> kept;
    for (const T& item : all)
        if (domain::isInRange(date(item), range)) kept.push_back(item);
    return kept;
}

// The current UTC date, YYYY-MM-DD.
std::string exportDateStamp(const domain::Clock& clock);

// The save dialog with one filter, then the bytes written there. True when written; a
// cancel is silent, a failure is shown.
bool saveExportFile(shell::AppContext& context, const std::string& name, const QByteArray& bytes,
                    const std::string& filterName, const std::string& extension);
// The same without the success notice, for a caller that says more: the place written, or
// nothing when cancelled or failed (a failure is shown).
std::optional<std::string> saveExportFileQuietly(shell::AppContext& context,
                                                 const std::string& name, const QByteArray& bytes,
                                                 const std::string& filterName,
                                                 const std::string& extension);

// The logo file of the settings; nothing when there is none or it cannot be read.
std::optional<QByteArray> loadLogoBytes(shell::AppContext& context);

QCoro::Task<> exportExcelReport(shell::AppContext& context, ExportPeriod period);
QCoro::Task<> exportPdfReport(shell::AppContext& context, ExportPeriod period);

// What a page chooses of the standard report: its title, chart buckets, notes and name.
struct PdfReportOptions {
    std::string title = "損益レポート";
    std::string subtitle = "Profit & Loss Report";
    std::string granularity = "month";  // or "day"
    std::optional<std::vector<std::string>> notes;
    std::string fileName;  // empty: KORVELA-Report-<start>-<end>.pdf
};
QCoro::Task<> exportPdfReport(shell::AppContext& context, domain::DateRange range,
                              PdfReportOptions options);

// `text` as UTF-8 through the save dialog; a failure shows "CSVの作成に失敗しました".
void exportCsvText(shell::AppContext& context, const std::string& name, const std::string& text);
QCoro::Task<> exportSalesWorkbook(shell::AppContext& context, std::vector<SaleLine> lines);
QCoro::Task<> exportExpensesWorkbook(shell::AppContext& context, std::vector<Expense> expenses);
QCoro::Task<> exportYearEndWorkbook(shell::AppContext& context, exports::YearEndWorkbookInput input,
                                    std::string fileName);
// The same figures as a PDF in the report's style: the cost of sales as tiles, the closing
// stock and the statement's lines as its two tables.
QCoro::Task<> exportYearEndPdf(shell::AppContext& context, exports::YearEndWorkbookInput input,
                               std::string periodLabel, std::string fileName);

// Picks a shop order CSV and stores its orders; progress shows over `window` for a large
// file. Nothing when cancelled or nothing was stored.
QCoro::Task<std::optional<exports::ImportResult>> importShopCsv(shell::AppContext& context,
                                                                QWidget* window);

}  // namespace korvela::screens
