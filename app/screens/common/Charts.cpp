/*
 * Builds the shared parts of the charts: round yen ticks, month labels, and charts, axes and views
 * in the current palette. yenAxis takes its ticks from yenTicks and its look from styleAxis, and a
 * chart from plainChart can go into chartView for display. Colours are read when a part is built,
 * so it does not follow a later palette change by itself.
 */
#include "Charts.h"

#include <QtCharts/QAbstractAxis>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>

#include <cmath>

#include "FormFields.h"
#include "Format.h"
#include "Palette.h"
#include "Theme.h"

namespace korvela::screens {

std::vector<double> yenTicks(double low, double high) {
    // An empty or reversed range becomes 1000 wide, since log10 below needs a number above zero.
    if (high <= low) high = low + 1000;
    const double raw = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) {
            step = m * power;
            break;
        }
    std::vector<double> ticks;
    // Starts at or below `low` and may pass `high` by almost a step: 0 to 4200 gives raw 840, step
    // 1000 and ticks 0 to 5000.
    for (double t = std::floor(low / step) * step; t <= high + step * 0.999; t += step)
        ticks.push_back(t);
    return ticks;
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

QCategoryAxis* yenAxis(double low, double high, std::function<QString(double)> label) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const std::vector<double> ticks = yenTicks(low, high);
    for (double t : ticks) axis->append(label ? label(t) : qText(domain::formatYen(t, false)), t);
    // The range follows the outer ticks, so the axis can be wider than asked.
    axis->setRange(ticks.front(), ticks.back());
    styleAxis(axis, true);
    return axis;
}

QChartView* chartView(QChart* chart, const QString& name, int height, QWidget* parent) {
    // The view takes ownership of the chart.
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(height);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    return view;
}

}  // namespace korvela::screens
