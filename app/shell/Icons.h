#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace korvela::shell {

// The application's own line icons (24 × 24 grid, one stroke width), drawn in `color`.
// Names: dashboard, sales, expenses, products, inventory, orders, draws, reports, data,
// settings, plus, lock. Drawn once per name, colour and size; call it on the UI thread.
QIcon lineIcon(const QString& name, const QColor& color, int size = 18);

}  // namespace korvela::shell
