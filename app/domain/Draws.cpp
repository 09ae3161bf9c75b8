/*
 * Sets monthly profit against the owner's draws and an optional monthly plan, as a table with
 * running totals. buildDrawPlan limits both inputs to the range, drawPlanRows merges them by month
 * and accumulates, and summarizeDrawPlan reads its figures off the last row. Months are "YYYY-MM"
 * text, so their sorted order is also their time order.
 */
#include "Draws.h"

#include <cmath>
#include <set>

#include "Numbers.h"
#include "Snapshot.h"

namespace korvela::domain {

const LabelTable DRAW_KIND_LABELS = {{"draw", "ねん出（引出）"}, {"repay", "返済（戻入）"}};
const std::vector<std::string_view> DRAW_METHODS = {"銀行振込", "現金", "クレジットカード",
                                                    "PayPay", "その他"};

Yen readDrawPlanMonthly(const SharedSettings& shared) {
    auto it = shared.find(DRAW_PLAN_KEY);
    if (it == shared.end()) return 0;
    const double value = numericReading(it->second);
    // Must precede the cast, which is undefined for NaN or infinity. A value such as 0.5 passes
    // and still truncates to 0.
    if (!std::isfinite(value) || value <= 0) return 0;
    return static_cast<Yen>(std::trunc(value));
}

std::map<std::string, Yen> drawNetByMonth(const std::vector<Draw>& draws) {
    std::map<std::string, Yen> net;
    for (const Draw& d : draws) {
        if (d.drawDate.empty()) continue;
        // Only "repay" subtracts; other kinds count as draws. A draw of 50,000 and a repayment of
        // 20,000 in one month net to 30,000.
        net[d.drawDate.substr(0, 7)] += d.kind == "repay" ? -d.amount : d.amount;
    }
    return net;
}

std::vector<DrawPlanRow> drawPlanRows(const std::vector<MonthProfit>& profits,
                                      const std::vector<Draw>& draws, Yen plan) {
    std::map<std::string, Yen> profitByMonth;
    for (const MonthProfit& p : profits) {
        if (p.month.empty()) continue;
        profitByMonth[p.month.substr(0, 7)] += p.netProfit;
    }
    const std::map<std::string, Yen> net = drawNetByMonth(draws);
    // Months from either source, sorted, because the running totals below need time order. A month
    // in neither gets no row and adds no plan.
    std::set<std::string> months;
    for (const auto& [m, v] : profitByMonth) months.insert(m);
    for (const auto& [m, v] : net) months.insert(m);

    const Yen monthlyPlan = std::max<Yen>(0, plan);
    std::vector<DrawPlanRow> rows;
    Yen cumProfit = 0, cumPlan = 0, cumDraw = 0;
    for (const std::string& month : months) {
        DrawPlanRow r;
        r.month = month;
        r.profit = profitByMonth.contains(month) ? profitByMonth.at(month) : 0;
        r.drawNet = net.contains(month) ? net.at(month) : 0;
        cumProfit += r.profit;
        cumPlan += monthlyPlan;
        cumDraw += r.drawNet;
        r.cumProfit = cumProfit;
        r.plan = monthlyPlan;
        r.cumPlan = cumPlan;
        r.cumDraw = cumDraw;
        r.balance = cumProfit - cumDraw;
        // Above 0 while less was drawn than planned: a plan of 30,000 over two months with 50,000
        // drawn leaves 10,000.
        r.planGap = plan > 0 ? cumPlan - cumDraw : 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

DrawPlanSummary summarizeDrawPlan(const std::vector<DrawPlanRow>& rows) {
    if (rows.empty()) return {};
    const DrawPlanRow& last = rows.back();
    // Filled by position from the running totals, so the order must match the fields of
    // DrawPlanSummary.
    return {last.cumDraw, last.cumProfit, last.balance, last.planGap, last.plan};
}

DrawPlan buildDrawPlan(const DataSnapshot& data, const DateRange& range, Yen plan) {
    return buildDrawPlan(dayTotals(data, range), data, range, plan);
}

DrawPlan buildDrawPlan(const DayTotals& days, const DataSnapshot& data, const DateRange& range,
                       Yen plan) {
    std::vector<MonthProfit> profits;
    for (const MonthlySummaryRow& row : buildMonthlySummary(days, range))
        profits.push_back({row.month, row.netProfit});
    std::vector<Draw> draws;
    // drawPlanRows knows no range: a draw left in from outside it would add a month of its own.
    for (const Draw& d : data.draws)
        if (isInRange(d.drawDate, range)) draws.push_back(d);
    DrawPlan result;
    result.rows = drawPlanRows(profits, draws, plan);
    result.summary = summarizeDrawPlan(result.rows);
    return result;
}

}  // namespace korvela::domain
