#pragma once

#include <QColor>
#include <QString>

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
// A value axis over [low, high] with about five round ticks, each labelled with its own
// amount without the yen sign; with `tenThousands`, in 万 where every tick is a whole number
// of 万 ("30万"), else in full ("5,000"). Dashed grid lines.
QCategoryAxis* yenAxis(double low, double high, bool tenThousands = false);
// The labels of a yen axis of `ticks`, as yenAxis writes them.
std::vector<QString> yenTickLabels(const std::vector<double>& ticks, bool tenThousands);
// A bottom axis over the indexes 0…n−1 of `labels`, from −margin to n − 1 + margin. It shows
// every k-th label, k the smallest that lets each shown label stand whole in the plot's
// width, and follows that width. Equal labels are told apart by invisible marks.
QCategoryAxis* indexAxis(QChart* chart, const QStringList& labels, double margin);
QChartView* chartView(QChart* chart, const QString& name, int height, QWidget* parent);

}  // namespace korvela::screens
