#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAbstractAxis;
class QCategoryAxis;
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
// A value axis over [low, high] with about five round ticks, each labelled by `label`
// (amounts without the yen sign when none is given); dashed grid lines.
QCategoryAxis* yenAxis(double low, double high, std::function<QString(double)> label = {});
QChartView* chartView(QChart* chart, const QString& name, int height, QWidget* parent);

}  // namespace korvela::screens
