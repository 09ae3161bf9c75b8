/*
 * Sets up the tables and card lists that sit inside a page and handles the mouse where the stock
 * Qt views would get in the page's way. Two event filters do the mouse work from a table's
 * viewport, where Qt delivers wheel and click events: one passes the wheel to the surrounding
 * page, the other turns a click into a row and a half of a cell. Each filter is a child of its
 * table, so it goes when the table goes. The product delegate measures and paints the second text
 * with the same font helper, so column widths follow what is drawn. Colours are looked up on each
 * call, so cells coloured earlier need setting again after a theme change.
 */
#include "ListCells.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidgetItem>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Palette.h"
#include "Theme.h"

namespace korvela::screens {

namespace {

// The application's font is set in pixels, where pointSizeF() reads -1.
QFont smaller(QFont font) {
    // A 13 px font gives 11.05 and so 11 px. The floor of 1 is there because Qt accepts no pixel
    // size of 0.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * 0.85))));
    else
        font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

}  // namespace

void setUpCardList(QListView* view) {
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setSpacing(0);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the scroll bars off and the vertical policy fixed, a layout does not stretch the list
    // to fit, so whoever fills it has to see that its height covers the rows.
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

QFont pixelFace(int pixels, int weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

namespace {

// The wheel over a list that cannot scroll further (or not at all) scrolls the page around
// it, so that a list in a page never stops the page under the pointer.
class WheelPassOn : public QObject {
public:
    explicit WheelPassOn(QTableView* table) : QObject(table), m_table(table) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QScrollBar* own = m_table->verticalScrollBar();
        const int dy = wheel->angleDelta().y();
        // A positive delta means the wheel turns up. At value 0 a delta of 120 goes to the page,
        // while -120 stays with the table as long as rows remain below. Equal minimum and maximum
        // mean there is nothing to scroll, so both directions pass on.
        const bool atEnd = own->maximum() == own->minimum() ||
                           (dy < 0 && own->value() >= own->maximum()) ||
                           (dy > 0 && own->value() <= own->minimum());
        // A purely sideways wheel has a dy of 0 and stays with the table.
        if (!atEnd || dy == 0) return false;
        // The search starts at the parent because the table is itself a scroll area and would be
        // found first. The nearest one outside it wins.
        for (QWidget* w = m_table->parentWidget(); w; w = w->parentWidget())
            if (auto* page = qobject_cast<QAbstractScrollArea*>(w)) {
                QApplication::sendEvent(page->verticalScrollBar(), event);
                // Returning true keeps the table from handling the same event again. Without a
                // scroll area around it, the table gets the event as usual.
                return true;
            }
        return false;
    }

private:
    QTableView* m_table;
};

}  // namespace

void setUpListTable(QTableView* table) {
    table->viewport()->installEventFilter(new WheelPassOn(table));
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    // Column widths from the first rows only, so that a long list sizes as fast as a short.
    table->horizontalHeader()->setResizeContentsPrecision(200);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// Counts rows at the default height, so it fits tables whose rows keep that height. With 3 rows
// and a limit of 8 the table is 3 rows high; with 50 it is 8 high and scrolls. Call it again when
// the row count changes.
void fitListTable(QTableView* table, int rows, int visibleRows) {
    const int visible = std::min(rows, visibleRows);
    table->setFixedHeight(table->horizontalHeader()->height() + 4 +
                          visible * table->verticalHeader()->defaultSectionSize());
}

namespace {

// Clicks on the action column, read where the button went up.
class ActionCellFilter : public QObject {
public:
    ActionCellFilter(QTableView* table, int column, std::function<void(int, bool)> act)
        : QObject(table), m_table(table), m_column(column), m_act(std::move(act)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = m_table->indexAt(at);
            if (mouse->button() == Qt::LeftButton && index.isValid() &&
                index.column() == m_column) {
                // The centre pixel belongs to the right half: a cell from x 200 to 299 has its
                // centre at 249, so 248 means edit and 249 delete.
                const QRect cell = m_table->visualRect(index);
                // Queued: the handler may open a dialog or reload the table under the click.
                QMetaObject::invokeMethod(
                    this,
                    [this, row = index.row(), second = at.x() >= cell.center().x()] {
                        m_act(row, second);
                    },
                    Qt::QueuedConnection);
            }
        }
        // The event is never swallowed, so the click still reaches the table's own handling.
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* m_table;
    int m_column;
    std::function<void(int, bool)> m_act;
};

}  // namespace

// Call it once per table and column: another call adds a second filter, and one click would then
// run both handlers.
void onActionCell(QTableView* table, int column, std::function<void(int row, bool second)> act) {
    table->viewport()->installEventFilter(new ActionCellFilter(table, column, std::move(act)));
}

QTableWidgetItem* tableCell(const QString& text, Qt::Alignment align) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

// Widgets are deleted at once, not later, so don't call this from a signal of a widget inside the
// layout. The layout itself stays and can be filled again.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

QColor signColor(Yen amount) {
    const shell::Palette& palette = shell::currentPalette();
    return amount >= 0 ? palette.positive : palette.negative;
}

QColor statusColor(OrderStatus status) {
    const shell::Palette& palette = shell::currentPalette();
    switch (status) {
        case OrderStatus::Paid:
            return palette.positive;
        case OrderStatus::Refunded:
            return palette.warning;
        case OrderStatus::Cancelled:
            return palette.muted;
        case OrderStatus::Pending:
            // Pending leaves the switch for the plain text colour. With no default case, a
            // compiler can warn when a new status is not handled.
            break;
    }
    return palette.text;
}

void ProductCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QString sku = index.data(SKU_ROLE).toString();
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    const QString name = base.text;
    // With the text emptied, the style still draws the background and selection, and the name is
    // not painted twice.
    base.text.clear();
    const QStyle* style = base.widget ? base.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
    const QRect box = option.rect.adjusted(6, 0, -6, 0);
    painter->save();
    painter->setFont(option.font);
    // The name's colour comes from the item and not from the selection, so it stays the same on a
    // selected row.
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QString shown = option.fontMetrics.elidedText(name, Qt::ElideRight, box.width());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!sku.isEmpty()) {
        // The SKU starts 8 px after the name as drawn, shortened or not. In a 200 px box a 120 px
        // name leaves it 72 px.
        const int used = option.fontMetrics.horizontalAdvance(shown) + 8;
        const QFont small = smaller(option.font);
        painter->setFont(small);
        painter->setPen(shell::currentPalette().muted);
        const QRect rest = box.adjusted(used, 0, 0, 0);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(sku, Qt::ElideRight, rest.width()));
    }
    painter->restore();
}

QSize ProductCellDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The base hint knows only the name, so the SKU's width and the same 8 px gap as in paint()
    // are added. Change both together, or columns sized to their contents will cut the SKU short.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString sku = index.data(SKU_ROLE).toString();
    if (!sku.isEmpty())
        size.rwidth() += QFontMetrics(smaller(option.font)).horizontalAdvance(sku) + 8;
    return size;
}

}  // namespace korvela::screens
