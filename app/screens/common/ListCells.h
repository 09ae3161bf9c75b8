#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "Records.h"

class QLayout;
class QTableView;

// What the record lists share: the table set-up, the colours of signs and statuses, and
// the product cell that reads as a link.
namespace korvela::screens {

// Rows selected whole, no editing, sorted by the page, column widths from the first rows.
void setUpListTable(QTableView* table);
// The table as high as `rows` rows, at most `visibleRows`; it scrolls beyond.
void fitListTable(QTableView* table, int rows, int visibleRows);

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
