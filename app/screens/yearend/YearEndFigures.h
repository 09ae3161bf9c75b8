#pragma once

#include <string>
#include <vector>

#include "Workbooks.h"
#include "YearEnd.h"

namespace korvela::domain {
struct DataSnapshot;
class Clock;
}  // namespace korvela::domain

namespace korvela::screens {

// One fiscal year as the year-end page shows it and its sheet and PDF write it.
struct YearEndFigures {
    domain::DateRange range;
    exports::YearEndWorkbookInput sheet;
    std::vector<domain::ClosingStockRow> rows;  // sheet.stock's rows, in the same order
    Yen closingTotal = 0;
    domain::StatementExpenses expenses;
    Yen household = 0;   // 家事消費等, part of the statement's revenue
    bool filed = false;  // closed, and shown as it was filed at the closing day
};

// "2026年", or with another start month "2026年度（2026-02-01〜2027-01-31）".
std::string fiscalYearLabel(int startMonth, int year);
// The statement's lines the owner reads in bold: the totals.
bool isStatementTotal(std::string_view line);

YearEndFigures yearEndFigures(const domain::DataSnapshot& data, int startMonth, int year,
                              std::string companyName, const domain::Clock& clock);

}  // namespace korvela::screens
