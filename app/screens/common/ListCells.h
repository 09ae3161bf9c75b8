#pragma once

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

#include <functional>

#include "Records.h"

class QLayout;
class QListView;
class QTableView;
class QTableWidgetItem;

// What the record lists share: the table set-up, the colours of signs and statuses, and
// the product cell that reads as a link.
namespace korvela::screens {

// Rows selected whole, no editing, sorted by the page, column widths from the first rows.
void setUpListTable(QTableView* table);
// A list of cards painted by a delegate that scrolls with its page: no frame, scroll bars,
// selection or background of its own, as wide as the page and as tall as its rows.
void setUpCardList(QListView* view);
// The application's face at a pixel size, for what delegates paint.
QFont pixelFace(int pixels, int weight = QFont::Normal);
// The table as high as `rows` rows, at most `visibleRows`; it scrolls beyond.
void fitListTable(QTableView* table, int rows, int visibleRows);

// The one action cell of a row, "編集   削除": a click on its left half calls `act` with
// false (edit), on its right half with true (delete).
inline const QString ACTION_CELL_TEXT = QStringLiteral("編集   削除");
// The same cell of a row dated on or before the closing day: nothing to edit or delete.
inline const QString LOCKED_CELL_TEXT = QStringLiteral("締め済み");
void onActionCell(QTableView* table, int column, std::function<void(int row, bool second)> act);

// A text cell of a QTableWidget, vertically centred.
QTableWidgetItem* tableCell(const QString& text, Qt::Alignment align = Qt::AlignLeft);

// Deletes every widget and nested layout in `layout`.
void clearLayout(QLayout* layout);

// Green for 0 or more, red below.
QColor signColor(Yen amount);
// Green paid, orange refunded, grey cancelled, plain pending.
QColor statusColor(OrderStatus status);

// The SKU shown after a product's name, in small type.
inline constexpr int SKU_ROLE = Qt::UserRole + 1;

class ProductCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace korvela::screens
