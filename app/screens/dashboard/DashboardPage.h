#pragma once

#include "LivePage.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "DashboardFigures.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
class PageHeader;
class SegmentedControl;
class StatCard;
}  // namespace korvela::shell

namespace korvela::screens {

// The profit and loss of a trailing range, this month against last, the draw position,
// the trend, the product ranking, the expense breakdown and the profit flow.
class DashboardPage : public LivePage {
    Q_OBJECT

public:
    DashboardPage(shell::AppContext& context, QWidget* parent = nullptr);

    // The figures on screen (computed at most once per range, day and data version).
    const DashboardFigures& figures() const { return *m_figures; }

protected:
    void refresh() override;
    void forget() override;
    void showEvent(QShowEvent* event) override;

private:
    void recompute();
    void render();
    void renderRanking();
    void renderDraws();
    void renderTrend();
    void renderBreakdown();
    QCoro::Task<> runExport(bool pdf);

    shell::AppContext& m_context;
    QString m_rangeKey = QStringLiteral("30d");
    QString m_metric = QStringLiteral("netProfit");
    bool m_exporting = false;

    // Cache: the figures of (range key, today, data version); the ranking per metric.
    struct CacheKey {
        std::string range;
        std::string today;
        int version = -1;
        bool operator==(const CacheKey&) const = default;
    };
    CacheKey m_key;
    std::optional<DashboardFigures> m_figures;
    std::map<QString, std::vector<domain::RankingRow>> m_sorted;
    CacheKey m_shownKey;  // the figures the widgets show
    QString m_shownMetric;

    shell::PageHeader* m_header;
    QPushButton* m_excel;
    QPushButton* m_pdf;
    shell::StatCard* m_revenue;
    shell::StatCard* m_expenses;
    shell::StatCard* m_gross;
    shell::StatCard* m_net;
    shell::StatCard* m_monthRevenue;
    shell::StatCard* m_monthExpenses;
    shell::StatCard* m_monthProfit;
    shell::StatCard* m_monthMargin;
    QVBoxLayout* m_drawBody;
    shell::SegmentedControl* m_ranges;
    QVBoxLayout* m_trendBody;
    shell::SegmentedControl* m_metrics;
    QVBoxLayout* m_rankingBody;
    QVBoxLayout* m_breakdownBody;
    QLabel* m_flowTitle;
    QLabel* m_flow[5];
};

}  // namespace korvela::screens
