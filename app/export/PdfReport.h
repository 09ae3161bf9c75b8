#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "Records.h"

namespace korvela::domain {
struct DataSnapshot;
struct DateRange;
}  // namespace korvela::domain

// The A4 profit-and-loss report as PDF.
namespace korvela::exports {

enum class Tone { Default, Emerald, Red, Orange };

struct SummaryTile {
    std::string label;
    std::string value;  // already formatted
    Tone tone = Tone::Default;
};

struct PdfRow {
    std::vector<std::string> cells;
    Tone tone = Tone::Default;
};

struct PdfTable {
    std::vector<std::string> headers;
    std::vector<PdfRow> rows;
};

struct ChartBar {
    std::string label;
    Yen revenue = 0;
    Yen expense = 0;
    Yen profit = 0;
};

struct ReportPdfInput {
    std::string title;
    std::string subtitle;
    std::string periodLabel;
    std::string companyName;
    std::optional<QByteArray> logoBytes;
    std::vector<SummaryTile> summary;
    std::optional<PdfTable> productTable;
    std::optional<PdfTable> expenseTable;
    // The two tables' headings; the year-end page puts its own tables there.
    std::string productHeading = "商品別売上";
    std::string expenseHeading = "経費内訳";
    std::optional<std::vector<ChartBar>> bars;
    std::optional<std::vector<std::string>> notes;
};

// The report's two faces, read from the resource folder once per run: the regular face is
// required (a failure throws), the bold one falls back to the regular face.
void loadReportFonts(const std::string& resourceDir);

// Draws the report; content that would pass the bottom margin continues on a further page
// with the same header strip and footer. Needs loadReportFonts first.
QByteArray generatePdfReport(const ReportPdfInput& input,
                             const domain::Clock& clock = domain::systemClock());

// The tiles, tables and chart of the standard report of a range. `granularity` is "day"
// or "month" for the chart.
void fillStandardReport(ReportPdfInput& input, const domain::DataSnapshot& data,
                        const domain::DateRange& range, const std::string& granularity);

}  // namespace korvela::exports
