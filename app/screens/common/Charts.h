#pragma once

#include <QColor>
#include <QString>

#include <string>
#include <vector>

class QAbstractAxis;
class QChart;
class QChartView;
class QWidget;

// What every chart of the screens shares: the look of the axes and the yen ticks.
namespace korvela::screens {

// Ticks of a yen axis: about five round steps over the values.
std::vector<double> yenTicks(double low, double high);
// "2026年3月" for a month key "2026-03" or a date.
QString monthLabel(const std::string& month);
// A chart without background or margins, legend at the bottom in the muted colour.
QChart* plainChart();
// Muted labels, border-coloured lines; grid lines dashed when `grid`, else none.
void styleAxis(QAbstractAxis* axis, bool grid);
QChartView* chartView(QChart* chart, const QString& name, int height, QWidget* parent);

}  // namespace korvela::screens
