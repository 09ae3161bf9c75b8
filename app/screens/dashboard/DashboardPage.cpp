/*
 * Builds the dashboard's cards once, then fills them from a set of figures computed for one range
 * of dates. The range and metric selectors, a show of the page and refresh() all lead to render(),
 * which has recompute() bring the figures up to date and then redraws only what differs from the
 * screen. Two keys carry this: m_key says what the figures were computed from, m_shownKey what the
 * widgets last showed. The render helpers read m_figures unchecked, so they must run after
 * recompute(). The free functions build charts and texts and keep no state between calls. An
 * export runs as a coroutine and may outlast the page.
 */
#include "DashboardPage.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>

#include <cmath>

#include "AppContext.h"
#include "Charts.h"
#include "Exports.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "Palette.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

constexpr int RANKED_ROWS = 8;
constexpr int LISTED_CATEGORIES = 6;

QString percent(double value, int decimals = 2) {
    return qText(domain::formatPercent(value, decimals));
}

// Zero counts as positive: a profit of 0 gets "emerald", one of -1 gets "red".
const char* signTone(double value) {
    return value >= 0 ? "emerald" : "red";
}

// The near-black of the series reads as nothing on the dark look's cards: there it takes
// the text colour.
QColor ink(const char* hex) {
    // Only this one shade is swapped. QColor lightness runs from 0 to 255, so a surface below 128
    // counts as dark. The palette is read at each call, and a colour already handed to a widget
    // does not follow a later change of look: the widget has to be coloured again.
    const QColor color(QString::fromLatin1(hex));
    const shell::Palette& palette = shell::currentPalette();
    if (color == QColor(QStringLiteral("#18181b")) && palette.surface.lightness() < 128)
        return palette.text;
    return color;
}

// An absent difference becomes a dash, which keeps "nothing to compare" apart from a real change
// of 0 %.
QString monthChange(const std::optional<double>& diff) {
    return QStringLiteral("前月比 ") +
           (diff ? qText(domain::formatSignedPercent(*diff)) : QStringLiteral("—"));
}

QWidget* trendChart(const std::vector<domain::TimeBucket>& series, QWidget* parent) {
    QChart* chart = plainChart();
    auto* bars = new QBarSeries;
    // One row per bar set, with a pointer to the bucket's member that holds its value. The order
    // here is the order of the bars within a group; the tooltip below lists the same three by
    // hand, so a new row needs a line there too.
    const struct {
        const char* name;
        const char* color;
        Yen domain::TimeBucket::*value;
    } sets[] = {{"売上", "#18181b", &domain::TimeBucket::revenue},
                {"経費", "#f59e0b", &domain::TimeBucket::expense},
                {"利益", "#10b981", &domain::TimeBucket::profit}};
    // Both start at 0, so the span given to the axis includes the line the bars stand on: values
    // from 300 to 500 give 0 to 500, and a loss of 200 among them gives -200 to 500.
    double low = 0, high = 0;
    for (const auto& s : sets) {
        auto* set = new QBarSet(QString::fromUtf8(s.name));
        set->setColor(ink(s.color));
        set->setBorderColor(ink(s.color));
        for (const domain::TimeBucket& b : series) {
            const double v = double(b.*s.value);
            *set << v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        bars->append(set);
    }
    chart->addSeries(bars);
    // Bars stand on the indexes 0…n−1; the labels are thinned to what the width shows whole.
    QStringList labels;
    for (const std::string& label : domain::bucketAxisLabels(series)) labels << qText(label);
    QCategoryAxis* buckets = indexAxis(chart, labels, 0.5);
    QCategoryAxis* amounts = yenAxis(low, high);
    chart->addAxis(buckets, Qt::AlignBottom);
    chart->addAxis(amounts, Qt::AlignLeft);
    // A series can only be attached to an axis when both already belong to the same chart, so
    // addSeries and addAxis have to come first.
    bars->attachAxis(buckets);
    bars->attachAxis(amounts);
    // Bars at most 28 px wide: the share of a group they take follows the plot's width.
    QObject::connect(chart, &QChart::plotAreaChanged, bars, [bars, n = series.size()](QRectF a) {
        // The width set here is the share of one bucket's space taken by its three bars together.
        // Six buckets on a 960 px plot have 160 px each: 88 / 160 = 0.55, so the group is 88 px
        // wide. With twelve buckets 88 / 80 = 1.1 is cut to 0.8, a group of 64 px. The two max
        // calls keep an empty series or a plot without width from dividing by zero.
        const double group = a.width() / double(std::max<std::size_t>(n, 1));
        bars->setBarWidth(std::clamp((3 * 28 + 4) / std::max(group, 1.0), 0.1, 0.8));
    });
    // The handler keeps its own copy of the series, because the figures it came from are replaced
    // by the next recompute() while this chart may still be on screen. The index is checked before
    // it is used, and leaving a bar hides the tip.
    QObject::connect(bars, &QBarSeries::hovered, bars, [series](bool state, int index, QBarSet*) {
        if (!state || index < 0 || index >= int(series.size())) return QToolTip::hideText();
        const domain::TimeBucket& b = series[std::size_t(index)];
        QToolTip::showText(QCursor::pos(), qText(b.label) + QStringLiteral("\n売上 ") +
                                               yen(b.revenue) + QStringLiteral("\n経費 ") +
                                               yen(b.expense) + QStringLiteral("\n利益 ") +
                                               yen(b.profit));
    });
    return chartView(chart, QStringLiteral("trendChart"), 280, parent);
}

QWidget* donutChart(const std::vector<domain::ExpenseShare>& breakdown, QWidget* parent) {
    QChart* chart = plainChart();
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto* pie = new QPieSeries;
    pie->setPieSize(0.95);
    // Both sizes are shares of the plot area, so the hole is written as a part of the pie: 0.95 ×
    // 42 / 70 = 0.57, which leaves a ring with a hole of 60 % of the pie's diameter.
    pie->setHoleSize(0.95 * 42.0 / 70.0);
    Yen total = 0;
    for (const domain::ExpenseShare& s : breakdown) total += s.amount;
    const QColor gap = shell::currentPalette().surface;
    for (std::size_t i = 0; i < breakdown.size(); ++i) {
        const domain::ExpenseShare& s = breakdown[i];
        QPieSlice* slice = pie->append(qText(s.categoryName), double(s.amount));
        // The colour goes by position and starts over after eight slices. renderBreakdown() picks
        // its marks by the same index, so both must walk the breakdown in the same order for the
        // list to serve as the legend.
        slice->setColor(ink(CHART_PALETTE[i % 8]));
        // The card's colour between slices stands for the gap between them.
        slice->setBorderColor(gap);
        slice->setBorderWidth(2);
        // The text is made now and captured by value, so the hover handler needs nothing from the
        // breakdown later. The share is worked out from the amounts: 250 of 1000 is 25 %. When the
        // total is not above zero a "-" stands in for the division.
        const QString tip =
            qText(s.categoryName) + QStringLiteral("\n") + yen(s.amount) + QStringLiteral(" (") +
            (total > 0 ? percent(double(s.amount) / double(total) * 100) : QStringLiteral("-")) +
            QStringLiteral(")");
        QObject::connect(slice, &QPieSlice::hovered, slice, [tip](bool state) {
            if (state)
                QToolTip::showText(QCursor::pos(), tip);
            else
                QToolTip::hideText();
        });
    }
    chart->addSeries(pie);
    QChartView* view = chartView(chart, QStringLiteral("expenseDonut"), 160, parent);
    view->setFixedHeight(160);
    return view;
}

// A line of two texts, the second at the right.
QHBoxLayout* pairRow(QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->addWidget(left, 1);
    row->addWidget(right);
    return row;
}

}  // namespace

DashboardPage::DashboardPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("dashboardPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_header = new shell::PageHeader(QStringLiteral("ダッシュボード"), QStringLiteral(" "), this);
    m_excel = makeButton(QStringLiteral("Excel"), "outline", "default", this);
    m_excel->setObjectName(QStringLiteral("dashboardExcel"));
    m_pdf = makeButton(QStringLiteral("PDF"), "outline", "default", this);
    m_pdf->setObjectName(QStringLiteral("dashboardPdf"));
    QPushButton* add = makeButton(QStringLiteral("＋ 売上追加"), "default", "default", this);
    add->setObjectName(QStringLiteral("dashboardAddSale"));
    QPushButton* orders = makeButton(QStringLiteral("注文を見る"), "outline", "default", this);
    orders->setObjectName(QStringLiteral("dashboardOrders"));
    for (QPushButton* b : {m_excel, m_pdf, add, orders}) m_header->addAction(b);
    layout->addWidget(m_header);

    const auto row = [&](std::initializer_list<shell::StatCard*> cards) {
        auto* line = new shell::TileRow(this);
        for (shell::StatCard* c : cards) line->addTile(c);
        layout->addWidget(line);
    };
    const auto stat = [this](const char* label, const char* name) {
        auto* card = new shell::StatCard(QString::fromUtf8(label), this);
        card->setObjectName(QString::fromLatin1(name));
        return card;
    };
    m_revenue = stat("総売上", "statRevenue");
    m_expenses = stat("総経費", "statExpenses");
    m_gross = stat("粗利益", "statGross");
    m_net = stat("純利益", "statNet");
    row({m_revenue, m_expenses, m_gross, m_net});
    m_monthRevenue = stat("今月売上", "monthRevenue");
    m_monthExpenses = stat("今月経費", "monthExpenses");
    m_monthProfit = stat("今月利益", "monthProfit");
    m_monthMargin = stat("今月利益率", "monthMargin");
    row({m_monthRevenue, m_monthExpenses, m_monthProfit, m_monthMargin});

    auto* draws = new shell::Card(QStringLiteral("ねん出（事業主報酬）"), {}, this);
    draws->setObjectName(QStringLiteral("drawCard"));
    QPushButton* toDraws = makeButton(QStringLiteral("ねん出管理へ"), "outline", "small", draws);
    toDraws->setObjectName(QStringLiteral("toDraws"));
    draws->headerActions()->addWidget(toDraws);
    // This layout and the other body layouts stay empty here; their render helpers clear and
    // refill them, while the cards around them are kept.
    m_drawBody = new QVBoxLayout;
    draws->content()->addLayout(m_drawBody);
    layout->addWidget(draws);

    auto* trend = new shell::Card(QStringLiteral("売上推移"), {}, this);
    trend->setObjectName(QStringLiteral("trendCard"));
    std::vector<std::pair<QString, QString>> ranges;
    // The keys given to the buttons are the ones that come back through currentChanged and go on
    // as m_rangeKey to dashboardFigures().
    for (const auto& [key, label] : domain::DASHBOARD_RANGES)
        ranges.emplace_back(qText(key), qText(label));
    m_ranges = new shell::SegmentedControl(ranges, trend);
    m_ranges->setObjectName(QStringLiteral("rangeSelector"));
    trend->headerActions()->addWidget(m_ranges);
    m_trendBody = new QVBoxLayout;
    trend->content()->addLayout(m_trendBody);
    layout->addWidget(trend);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto* ranking = new shell::Card(QStringLiteral("商品別利益ランキング"), {}, this);
    ranking->setObjectName(QStringLiteral("rankingCard"));
    std::vector<std::pair<QString, QString>> metrics;
    for (const auto& [key, label] : domain::RANKING_METRICS)
        metrics.emplace_back(qText(key), qText(label));
    m_metrics = new shell::SegmentedControl(metrics, ranking);
    m_metrics->setObjectName(QStringLiteral("metricSelector"));
    ranking->headerActions()->addWidget(m_metrics);
    m_rankingBody = new QVBoxLayout;
    m_rankingBody->setSpacing(2);
    ranking->content()->addLayout(m_rankingBody);
    ranking->content()->addStretch(1);
    auto* breakdown = new shell::Card(QStringLiteral("経費内訳"), {}, this);
    breakdown->setObjectName(QStringLiteral("breakdownCard"));
    m_breakdownBody = new QVBoxLayout;
    breakdown->content()->addLayout(m_breakdownBody);
    breakdown->content()->addStretch(1);
    pair->addWidget(ranking, 2);
    pair->addWidget(breakdown, 1);
    layout->addLayout(pair);

    auto* flow = new shell::Card({}, {}, this);
    flow->setObjectName(QStringLiteral("flowCard"));
    auto* flowHead = new QHBoxLayout;
    m_flowTitle = makeLabel({}, "cardTitle", flow);
    m_flowTitle->setObjectName(QStringLiteral("flowTitle"));
    QPushButton* report = makeButton(QStringLiteral("レポートを生成"), "outline", "small", flow);
    report->setObjectName(QStringLiteral("toReports"));
    flowHead->addWidget(m_flowTitle, 1);
    flowHead->addWidget(report);
    flow->content()->addLayout(flowHead);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The five labels, the marks and the m_flow slots share one index with the flow array in
    // render(): 0 is revenue, 1 cost of goods, 2 gross profit, 3 other expenses, 4 net profit. A
    // change of order has to be made in all of them, and slot 4 is also the one that gets a tone
    // by its sign.
    const char* flowLabels[] = {"売上", "商品原価", "粗利益", "その他経費", "純利益"};
    const QColor marks[] = {ink("#18181b"), QColor(QStringLiteral("#a1a1aa")),
                            QColor(QStringLiteral("#10b981")), QColor(QStringLiteral("#f59e0b")),
                            QColor(QStringLiteral("#10b981"))};
    for (int i = 0; i < 5; ++i) {
        auto* tile = new QFrame(flow);
        tile->setProperty("role", QStringLiteral("summary"));
        auto* box = new QVBoxLayout(tile);
        box->setContentsMargins(12, 10, 12, 10);
        auto* head = new QHBoxLayout;
        auto* mark = new QLabel(tile);
        mark->setFixedSize(8, 8);
        mark->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px;").arg(marks[i].name()));
        head->addWidget(mark);
        head->addWidget(makeLabel(QString::fromUtf8(flowLabels[i]), "statLabel", tile), 1);
        box->addLayout(head);
        m_flow[i] = makeLabel({}, "cardTitle", tile);
        m_flow[i]->setObjectName(QStringLiteral("flow_") + QString::number(i));
        box->addWidget(m_flow[i]);
        tiles->addWidget(tile, 1);
    }
    flow->content()->addLayout(tiles);
    layout->addWidget(flow);
    layout->addStretch(1);

    // The returned task is not kept: a QCoro task starts at once and runs on after its handle is
    // gone. runExport() itself guards against a second start.
    connect(m_excel, &QPushButton::clicked, this, [this] { runExport(false); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { runExport(true); });
    connect(add, &QPushButton::clicked, this,
            [this] { m_context.app.openQuickAdd(QStringLiteral("sale")); });
    connect(orders, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("orders")); });
    connect(toDraws, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("draws")); });
    connect(report, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("reports")); });
    // A new range changes the cache key, so render() computes new figures. A new metric leaves the
    // key alone, so the handler below only leads to another ranking.
    connect(m_ranges, &shell::SegmentedControl::currentChanged, this, [this](const QString& key) {
        m_rangeKey = key;
        render();
    });
    connect(m_metrics, &shell::SegmentedControl::currentChanged, this, [this](const QString& key) {
        m_metric = key;
        render();
    });
    connect(&m_context.data, &shell::DataStore::changed, this, &DashboardPage::refreshWhenShown);
    followSettingsAndLook(m_context.app);
    // The controls are set from the members, so that what they mark as chosen is what render()
    // will use.
    m_ranges->setCurrent(m_rangeKey);
    m_metrics->setCurrent(m_metric);
}

void DashboardPage::showEvent(QShowEvent* event) {
    // Every visit starts again from 30 days and net profit; a window restored from the
    // task bar (a spontaneous show) is the same visit.
    if (!event->spontaneous() &&
        (m_rangeKey != QStringLiteral("30d") || m_metric != QStringLiteral("netProfit"))) {
        // The members are set before the base class handles the event, so anything drawn from
        // there on already uses the defaults.
        m_rangeKey = QStringLiteral("30d");
        m_metric = QStringLiteral("netProfit");
        // Without the blockers, moving the two controls could fire currentChanged and render in
        // between, once with the new range before the event is handled. They hold until the
        // return, and the one render() below draws both changes together.
        const QSignalBlocker a(m_ranges), b(m_metrics);
        m_ranges->setCurrent(m_rangeKey);
        m_metrics->setCurrent(m_metric);
        LivePage::showEvent(event);
        render();
        return;
    }
    LivePage::showEvent(event);
    render();
}

void DashboardPage::refresh() {
    render();
}

// Drops both the figures and the record of what is shown. Without the first, recompute() would
// return early on an equal key; without the second, render() would find new figures under the same
// key and leave the old widgets standing. Nothing is drawn here: the next render() does the work.
void DashboardPage::forget() {
    m_figures.reset();
    m_shownKey = {};
}

void DashboardPage::recompute() {
    // The day belongs to the key because the ranges are reckoned from today: a page left open past
    // midnight computes again at its next render even if the books are the same. The fiscal start
    // month is not in the key, so a change of that setting reaches the figures only once forget()
    // has dropped them or another part of the key differs.
    const CacheKey key{m_rangeKey.toStdString(), domain::todayIso(m_context.clock),
                       m_context.data.version()};
    if (m_figures && key == m_key) return;
    const auto& settings = m_context.app.state().settings;
    // Settings that are not there count as month 1, the same result fiscalStartOf() gives for a
    // value out of range, such as 13.
    m_figures =
        dashboardFigures(m_context.data.data(), key.range,
                         fiscalStartOf(settings ? settings->fiscalStartMonth : 1), m_context.clock);
    m_key = key;
    // The sorted lists were made from the previous ranking and are looked up by metric alone, so
    // keeping them would show old rows beside new totals.
    m_sorted.clear();
}

void DashboardPage::render() {
    recompute();
    // Coming back to an unchanged page ends here and keeps its widgets, instead of building charts
    // and rows again.
    if (m_shownKey == m_key && m_shownMetric == m_metric) return;
    // This has to be read before the next line overwrites m_shownKey; afterwards the two keys are
    // equal in any case.
    const bool figuresChanged = !(m_shownKey == m_key);
    m_shownKey = m_key;
    m_shownMetric = m_metric;
    // The ranking depends on the figures and on the metric, so it is redrawn in both cases.
    // Everything after the next check depends on the figures alone and is skipped when just the
    // metric changed.
    renderRanking();
    if (!figuresChanged) return;

    const DashboardFigures& f = *m_figures;
    const domain::PeriodStats& s = f.stats;
    const domain::MonthComparison& c = f.comparison;
    // The count covers the orders of the whole snapshot, not those of the chosen range.
    m_header->setDescription(QString::number(m_context.data.data().orders.size()) +
                             QStringLiteral("件の注文データに基づくリアルタイム損益"));
    m_revenue->setValue(yen(s.totalRevenue));
    m_revenue->setSubline(QStringLiteral("商品売上 - 値引 + 送料収入"));
    // The value follows the chosen range, but the change beside it comes from the month
    // comparison, which is computed without the range. Switching from 7 to 30 days therefore moves
    // the total and leaves this percentage as it is. The same holds for the expenses and net
    // profit cards; gross profit is given no change.
    m_revenue->setChange(c.revenue.diffPct);
    m_expenses->setValue(yen(s.otherExpenses));
    m_expenses->setSubline(QStringLiteral("商品原価 ") + yen(s.cogs) + QStringLiteral(" を除く"));
    m_expenses->setChange(c.expenses.diffPct);
    m_gross->setValue(yen(s.grossProfit), signTone(double(s.grossProfit)));
    m_gross->setSubline(QStringLiteral("利益率 ") + percent(s.grossMarginPct));
    m_net->setValue(yen(s.netProfit), signTone(double(s.netProfit)));
    m_net->setSubline(QStringLiteral("利益率 ") + percent(s.netMarginPct));
    m_net->setChange(c.netProfit.diffPct);

    m_monthRevenue->setValue(qText(domain::formatYen(c.revenue.value)));
    m_monthRevenue->setSubline(monthChange(c.revenue.diffPct));
    m_monthExpenses->setValue(qText(domain::formatYen(c.expenses.value)));
    m_monthExpenses->setSubline(monthChange(c.expenses.diffPct));
    m_monthProfit->setValue(qText(domain::formatYen(c.netProfit.value)),
                            signTone(c.netProfit.value));
    m_monthProfit->setSubline(monthChange(c.netProfit.diffPct));
    m_monthMargin->setValue(percent(c.margin.value), signTone(c.margin.value));
    m_monthMargin->setSubline(monthChange(c.margin.diffPct));

    renderDraws();
    renderTrend();
    renderBreakdown();

    m_flowTitle->setText(QStringLiteral("利益の流れ（期間: ") +
                         qText(domain::formatPeriodLabel(f.range, m_context.clock)) +
                         QStringLiteral("）"));
    const Yen flow[] = {s.totalRevenue, s.cogs, s.grossProfit, s.otherExpenses, s.netProfit};
    for (int i = 0; i < 5; ++i) m_flow[i]->setText(yen(flow[i]));
    shell::setStyleProperty(m_flow[4], "tone", QString::fromLatin1(signTone(double(s.netProfit))));
}

void DashboardPage::renderRanking() {
    clearLayout(m_rankingBody);
    auto it = m_sorted.find(m_metric);
    // Each metric is sorted the first time it is asked for and kept, so going back to an earlier
    // metric costs no new sort until the figures change.
    if (it == m_sorted.end())
        it = m_sorted
                 .emplace(m_metric, domain::sortRanking(m_figures->ranking, m_metric.toStdString()))
                 .first;
    const std::vector<domain::RankingRow>& rows = it->second;
    if (rows.empty()) {
        m_rankingBody->addWidget(new shell::EmptyState(
            QStringLiteral("◇"), QStringLiteral("まだデータがありません"),
            QStringLiteral("商品と売上を登録すると、利益ランキングが表示されます。")));
        return;
    }
    const domain::DataSnapshot& data = m_context.data.data();
    // The cut comes after sorting, so these are the first eight rows in the order of the chosen
    // metric; with fewer rows the list is simply shorter.
    for (std::size_t i = 0; i < rows.size() && i < RANKED_ROWS; ++i) {
        const domain::RankingRow& r = rows[i];
        const Product* p = findProduct(data, r.productId);
        auto* line = makeButton({}, "ghost", "default");
        line->setObjectName(QStringLiteral("rankRow_") + QString::number(i + 1));
        // A push button takes its size from its own text and icon, not from a layout placed on it.
        // This one has no text, so the height for two lines has to be stated.
        line->setMinimumHeight(52);
        auto* box = new QHBoxLayout(line);
        box->setContentsMargins(8, 6, 8, 6);
        QLabel* position = makeLabel(QString::number(i + 1), "cardTitle", line);
        position->setFixedWidth(22);
        box->addWidget(position);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        // The ranking knows products by id only. One that is not found in the snapshot still keeps
        // its row and its figures, under a name such as "商品 #12".
        QLabel* name =
            makeLabel(p ? qText(p->name) : QStringLiteral("商品 #") + QString::number(r.productId),
                      nullptr, line);
        name->setObjectName(QStringLiteral("rankName"));
        names->addWidget(name);
        names->addWidget(makeLabel(yen(r.revenue) + QStringLiteral(" 売上 ・ ") + yen(r.cogs) +
                                       QStringLiteral(" 原価 ・ ") + QString::number(r.quantity) +
                                       QStringLiteral("個"),
                                   "hint", line));
        box->addLayout(names, 1);
        auto* figures = new QVBoxLayout;
        figures->setSpacing(2);
        QLabel* profit = makeLabel(yen(r.netProfit), "cardTitle", line);
        profit->setObjectName(QStringLiteral("rankProfit"));
        shell::setStyleProperty(profit, "tone", QString::fromLatin1(signTone(double(r.netProfit))));
        profit->setAlignment(Qt::AlignRight);
        QLabel* margin =
            makeLabel(QStringLiteral("利益率 ") + percent(r.netMarginPct), "hint", line);
        margin->setAlignment(Qt::AlignRight);
        figures->addWidget(profit);
        figures->addWidget(margin);
        box->addLayout(figures);
        // The labels cover the button, so they let the mouse through and the whole row reacts as
        // one. The loop finds only labels that exist by now: any added to the row later would need
        // the same attribute.
        for (QLabel* l : line->findChildren<QLabel*>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The id is copied out because r refers to a list in m_sorted, which recompute() clears
        // while this row can still be clicked.
        const RecordId id = r.productId;
        connect(line, &QPushButton::clicked, this, [this, id] { m_context.app.openProduct(id); });
        m_rankingBody->addWidget(line);
    }
}

void DashboardPage::renderDraws() {
    clearLayout(m_drawBody);
    const domain::DrawPlan& plan = m_figures->draws;
    // Without rows in the plan a hint takes the place of the tiles, even if a monthly plan is set.
    if (plan.rows.empty()) {
        QLabel* none =
            makeLabel(QStringLiteral(
                          "ねん出の記録はありません。利益から自分の報酬を取り出した時に記録すると、"
                          "予実の管理ができます。"),
                      "hint");
        none->setObjectName(QStringLiteral("drawNone"));
        none->setWordWrap(true);
        m_drawBody->addWidget(none);
        return;
    }
    const domain::DrawPlanSummary& s = plan.summary;
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    const auto tile = [&](const QString& label, const QString& value, const char* tone,
                          const char* name) {
        auto* frame = new QFrame;
        frame->setProperty("role", QStringLiteral("summary"));
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(12, 10, 12, 10);
        box->addWidget(makeLabel(label, "statLabel", frame));
        QLabel* v = makeLabel(value, "cardTitle", frame);
        v->setObjectName(QString::fromLatin1(name));
        shell::setStyleProperty(v, "tone", QString::fromLatin1(tone));
        box->addWidget(v);
        tiles->addWidget(frame, 1);
    };
    tile(QStringLiteral("年度累計利益"), yen(s.totalProfit), "default", "drawProfit");
    tile(QStringLiteral("累計ねん出"), yen(s.totalDraw), "default", "drawTotal");
    tile(QStringLiteral("ねん出の余裕"), yen(s.balance), signTone(double(s.balance)),
         "drawBalance");
    // A monthly plan of zero or less counts as not set. With a plan, the sign of the gap picks the
    // wording: 5000 is shown as "▲" and the amount, -5000 as "超過" and the amount turned positive.
    // Both branches use the same object name, so the tile can be found in either state.
    if (s.planMonthly > 0)
        tile(QStringLiteral("計画との差"),
             s.planGap >= 0 ? QStringLiteral("▲") + yen(s.planGap)
                            : QStringLiteral("超過 ") + yen(-s.planGap),
             "default", "drawPlanGap");
    else
        tile(QStringLiteral("月次計画"), QStringLiteral("未設定"), "muted", "drawPlanGap");
    // The frames were made without a parent; adding their layout to the card's body gives them
    // one, and with it an owner and a place on screen.
    m_drawBody->addLayout(tiles);
}

void DashboardPage::renderTrend() {
    clearLayout(m_trendBody);
    const auto& series = m_figures->series;
    // An empty series gets an invitation to add a sale instead of a chart, so trendChart() is
    // called from here with at least one bucket.
    if (series.empty()) {
        QPushButton* add = makeButton(QStringLiteral("売上を追加"), "default", "small");
        add->setObjectName(QStringLiteral("trendAddSale"));
        connect(add, &QPushButton::clicked, this,
                [this] { m_context.app.openQuickAdd(QStringLiteral("sale")); });
        auto* empty = new shell::EmptyState(
            QStringLiteral("◇"), QStringLiteral("期間内のデータがありません"),
            QStringLiteral("売上や経費を登録すると、ここに推移グラフが表示されます。"), add);
        empty->setObjectName(QStringLiteral("trendEmpty"));
        m_trendBody->addWidget(empty);
        return;
    }
    m_trendBody->addWidget(trendChart(series, nullptr));
}

void DashboardPage::renderBreakdown() {
    clearLayout(m_breakdownBody);
    const auto& breakdown = m_figures->breakdown;
    if (breakdown.empty()) {
        m_breakdownBody->addWidget(
            new shell::EmptyState(QStringLiteral("◇"), QStringLiteral("経費がまだありません"),
                                  QStringLiteral("経費を登録すると内訳が表示されます。")));
        return;
    }
    m_breakdownBody->addWidget(donutChart(breakdown, nullptr));
    // The donut above shows every category, while this list stops at six. With nine categories the
    // ring has nine slices, the last one in the first colour again, and three of them are named
    // only in their tooltips.
    for (std::size_t i = 0; i < breakdown.size() && i < LISTED_CATEGORIES; ++i) {
        const domain::ExpenseShare& s = breakdown[i];
        auto* name = makeLabel(qText(s.categoryName));
        auto* mark = new QLabel;
        mark->setFixedSize(8, 8);
        mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                .arg(ink(CHART_PALETTE[i % 8]).name()));
        auto* figure = makeLabel(percent(s.pct, 0) + QStringLiteral(" · ") + yen(s.amount), "hint");
        figure->setObjectName(QStringLiteral("breakdownLine"));
        auto* row = pairRow(name, figure);
        // Putting the mark in at position 0 moves the name along with its stretch, so the name
        // still takes the free width and the figure stays at the right.
        row->insertWidget(0, mark);
        m_breakdownBody->addLayout(row);
    }
}

QCoro::Task<> DashboardPage::runExport(bool pdf) {
    // A request made while an export is running is dropped, not queued. The flag and the two
    // buttons are set before the first wait, so no second click can slip in between.
    if (m_exporting) co_return;
    m_exporting = true;
    m_excel->setEnabled(false);
    m_pdf->setEnabled(false);
    // The page can be destroyed while the export is awaited, and the coroutine then resumes with a
    // dead this. The guarded pointer lives in the coroutine's own frame and turns null in that
    // case.
    const QPointer<DashboardPage> self(this);
    // The period is fixed before the wait, so choosing another range meanwhile does not alter the
    // running export. Before any figures exist the export covers all dates.
    const ExportPeriod period = ExportPeriod::of(m_figures ? m_figures->range : domain::ALL_DATES);
    if (pdf) {
        auto exporting = exportPdfReport(m_context, period);
        co_await exporting;
    } else {
        auto exporting = exportExcelReport(m_context, period);
        co_await exporting;
    }
    // From here on members are touched again, so this check has to come directly after the wait.
    // If the page is gone there are no buttons left to enable.
    if (!self) co_return;
    m_exporting = false;
    m_excel->setEnabled(true);
    m_pdf->setEnabled(true);
}

}  // namespace korvela::screens
