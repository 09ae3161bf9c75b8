/*
 * Builds the parts of a chart: a bare chart in the theme's colours, a yen axis with round ticks,
 * an axis of text labels at whole positions, and the view around it. The palette is read when a
 * part is made, so nothing here recolours an existing chart. The axes are returned unattached; the
 * caller adds them to the chart.
 */
#include "Charts.h"

#include <QtCharts/QAbstractAxis>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FormFields.h"
#include "Format.h"
#include "Palette.h"
#include "Theme.h"

namespace korvela::screens {

// For 0 to 10000 the raw step is 2000, which gives six ticks. For -1000 to 9000 the same step
// would need seven, from -2000 to 10000, so 5000 is taken: -5000, 0, 5000, 10000.
std::vector<double> yenTicks(double low, double high) {
    // An empty or reversed span would break the logarithm below, which needs a positive step.
    if (high <= low) high = low + 1000;
    const double raw = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The smallest round step of at least a fifth of the span that gives at most six ticks:
    // a seventh leaves a label less height than the face's line and it shows as "…".
    for (double m : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        const double step = m * power;
        if (step < raw) continue;
        std::vector<double> ticks;
        // The 0.999 lets in the round value above high, but no further one when high is itself a
        // multiple of the step.
        for (double t = std::floor(low / step) * step; t <= high + step * 0.999; t += step)
            ticks.push_back(t);
        if (ticks.size() <= 6 || m == 20.0) return ticks;
    }
    return {low, high};
}

QString monthLabel(const std::string& month) {
    return qText(domain::formatMonthJa(month.size() == 7 ? month + "-01" : month));
}

QChart* plainChart() {
    const shell::Palette& palette = shell::currentPalette();
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setLabelColor(palette.muted);
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 8, 0, 0));
    return chart;
}

void styleAxis(QAbstractAxis* axis, bool grid) {
    const shell::Palette& palette = shell::currentPalette();
    axis->setLabelsColor(palette.muted);
    axis->setLinePenColor(palette.border);
    axis->setGridLineVisible(grid);
    if (grid) axis->setGridLinePen(QPen(palette.border, 1, Qt::DashLine));
}

std::vector<QString> yenTickLabels(const std::vector<double>& ticks, bool tenThousands) {
    // One tick that is not a multiple of 10000 keeps the whole axis in plain yen, so units never
    // mix: 0, 20000, 40000 end in "2万" and "4万", while a step of 5000 does not.
    const bool man = tenThousands && std::all_of(ticks.begin(), ticks.end(), [](double t) {
                         return std::llround(t) % 10000 == 0;
                     });
    std::vector<QString> labels;
    for (double t : ticks)
        labels.push_back(man && std::llround(t) != 0
                             ? QString::number(std::llround(t) / 10000) + QStringLiteral("万")
                             : qText(domain::formatYen(t, false)));
    return labels;
}

QCategoryAxis* yenAxis(double low, double high, bool tenThousands) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const std::vector<double> ticks = yenTicks(low, high);
    const std::vector<QString> labels = yenTickLabels(ticks, tenThousands);
    for (std::size_t i = 0; i < ticks.size(); ++i) axis->append(labels[i], ticks[i]);
    // The range runs to the outer ticks, not to low and high, so both ends carry a label.
    axis->setRange(ticks.front(), ticks.back());
    styleAxis(axis, true);
    return axis;
}

QCategoryAxis* indexAxis(QChart* chart, const QStringList& labels, double margin) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(-margin, double(labels.size()) - 1 + margin);
    styleAxis(axis, false);
    // The axis keys its labels by text: a month of last year reads like this year's.
    QStringList unique;
    for (QString label : labels) {
        while (unique.contains(label)) label += QChar(0x200B);
        unique << label;
    }
    // Shared because the connection below holds a copy of the lambda; zero matches no step, so the
    // first call always fills the axis.
    auto every = std::make_shared<int>(0);
    const auto fit = [axis, unique, every](double width) {
        const QFontMetricsF metrics(axis->labelsFont());
        double widest = 0;
        for (const QString& label : unique)
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // Each shown label gets the plot's width shared among the shown ones and one more.
        const int n = int(unique.size());
        // Shows every k-th label. With 12 labels, the widest 40, and a width of 400, k = 1 gives
        // 400/13, about 31, under the 52 needed; k = 2 shows six and gives 400/7, about 57.
        int k = 1;
        while (k < n && (width / (double((n + k - 1) / k) + 1)) < widest + 12) ++k;
        // New labels can alter the plot area and call this again; an unchanged step ends that
        // loop.
        if (k == *every) return;
        *every = k;
        // All labels go first, since a category axis accepts new ones only in rising order of
        // value.
        for (const QString& label : axis->categoriesLabels()) axis->remove(label);
        for (int i = 0; i < n; i += k) axis->append(unique[i], double(i));
    };
    // Before the first layout the plot has no width, so 800 stands in until the area changes.
    fit(chart->plotArea().width() > 0 ? chart->plotArea().width() : 800);
    // With the axis as receiver, the connection ends before its pointer in the lambda goes stale.
    QObject::connect(chart, &QChart::plotAreaChanged, axis,
                     [fit](const QRectF& area) { fit(area.width()); });
    return axis;
}

// The view takes ownership of the chart.
QChartView* chartView(QChart* chart, const QString& name, int height, QWidget* parent) {
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    return view;
}

}  // namespace korvela::screens
