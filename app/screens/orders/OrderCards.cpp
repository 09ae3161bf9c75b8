/*
 * Draws orders as cards, two to a row, and turns mouse and keyboard input on them into requests to
 * edit, to delete or to show a product. orderCardText prepares the texts, the model keeps them in
 * one flat list, and model row r stands for cards 2r and 2r + 1. Painting, hit testing and
 * partRect all take their rectangles from layoutCard, while cardHeight adds up the same measures
 * for the row height, so the two must change together. The view remembers the hovered, pressed and
 * current card by index, which is why a model reset clears them. It is made as tall as its content
 * by fit(), and the surrounding page does the scrolling.
 */
#include "OrderCards.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include "ClosedBooks.h"
#include "CostModel.h"
#include "FormFields.h"
#include "Format.h"
#include "Icons.h"
#include "ListCells.h"
#include "Palette.h"
#include "Snapshot.h"
#include "Theme.h"

namespace korvela::screens {

namespace {

// These measures are used by both cardHeight and layoutCard; a part added to a card needs its room
// counted in both.
constexpr int PAD_X = 18;
constexpr int PAD_Y = 18;
constexpr int TOP_ROW = 28;  // the number, the badge and the two buttons
constexpr int SPACING = 10;
constexpr int LINE = 20;
constexpr int BUTTON_HEIGHT = 26;

// One font for each kind of text. Measuring and painting must use the same one, or texts would be
// cut or elided wrongly.
struct Faces {
    QFont title = pixelFace(14, QFont::DemiBold);
    QFont badge = pixelFace(11, QFont::DemiBold);
    QFont small = pixelFace(12);
    QFont body = pixelFace(13);
};

const Faces& faces() {
    // Built on the first call and not at program start, because fonts need the application object
    // to exist.
    static const Faces f;
    return f;
}

double hintHeight() {
    // Measured once and kept, as it is needed for each card on each layout.
    static const double h = QFontMetricsF(faces().small).height();
    return h;
}

// Doesn't depend on the width, since long texts are elided and not wrapped. With a hint height of
// 15 and two order lines: 18 + 28 + 10 + 15 + 2 × 30 + 10 + 20 + 18 = 179.
int cardHeight(const OrderCardText& card) {
    return int(PAD_Y + TOP_ROW + SPACING + std::ceil(hintHeight()) +
               double(card.lines.size()) * (SPACING + LINE) + SPACING + LINE + PAD_Y);
}

// Where each part of a card goes; painting and clicks read the same places.
struct CardParts {
    QRectF number;
    QRectF badge;
    QRectF edit;
    QRectF remove;
    QRectF locked;  // of a filed card, in place of the two buttons
    QRectF sub;
    // These three lists run parallel to the card's lines: index i in each belongs to line i.
    std::vector<QRectF> names;
    std::vector<QRectF> quantities;
    std::vector<QRectF> amounts;
    QRectF foot;
    QRectF total;
};

// The top row is laid out from the right, buttons first, and the title and badge get what is left.
CardParts layoutCard(const OrderCardText& card, const QRectF& box) {
    const Faces& f = faces();
    const QRectF inner = box.adjusted(PAD_X, PAD_Y, -PAD_X, -PAD_Y);
    CardParts parts;
    const QFontMetricsF small(f.small);
    const auto buttonWidth = [&](const QString& label) {
        // The text's width plus 11 on either side, as the label is drawn centred.
        return small.horizontalAdvance(label) + 22;
    };
    // Centres the buttons in the top row: (28 - 26) / 2 puts them 1 below its top.
    const double buttonTop = inner.top() + (TOP_ROW - BUTTON_HEIGHT) / 2.0;
    // The button reaches 4 past the inner edge, into the card's padding. The locked mark of a
    // filed card is shifted the same way.
    parts.remove = QRectF(inner.right() - buttonWidth(QStringLiteral("削除")) + 4, buttonTop,
                          buttonWidth(QStringLiteral("削除")), BUTTON_HEIGHT);
    parts.edit = QRectF(parts.remove.left() - 8 - buttonWidth(QStringLiteral("編集")), buttonTop,
                        buttonWidth(QStringLiteral("編集")), BUTTON_HEIGHT);
    // A filed card loses both buttons. Their empty rectangles contain no point and are skipped in
    // painting, so neither can be seen or clicked. The extra 14 makes room for the lock icon.
    if (card.filed) {
        const double width = buttonWidth(QStringLiteral("締め済み")) + 14;
        parts.locked = QRectF(inner.right() - width + 4, buttonTop, width, BUTTON_HEIGHT);
        parts.edit = parts.remove = QRectF();
    }
    // With the inner left edge at 0 and the edit button starting at 200, the room is 200 - 8 =
    // 192. The max keeps a very narrow card from giving a negative width.
    const double titleRoom =
        std::max(0.0, (card.filed ? parts.locked.left() : parts.edit.left()) - 8 - inner.left());
    const QFontMetricsF badge(f.badge);
    const double badgeWidth = badge.horizontalAdvance(card.status) + 16;
    // The badge keeps its full width and the number gives way. With 192 of room and a badge of 60,
    // the number gets at most 192 - 60 - 8 = 124 and is elided beyond that.
    const double numberWidth = std::min(QFontMetricsF(f.title).horizontalAdvance(card.number),
                                        std::max(0.0, titleRoom - badgeWidth - 8));
    parts.number = QRectF(inner.left(), inner.top(), numberWidth, TOP_ROW);
    const double badgeHeight = badge.height() + 2;
    parts.badge = QRectF(parts.number.right() + 8, inner.top() + (TOP_ROW - badgeHeight) / 2.0,
                         badgeWidth, badgeHeight);

    double y = inner.top() + TOP_ROW + SPACING;
    // Rounded up just as in cardHeight, so the lines below start where the height expects them.
    parts.sub = QRectF(inner.left(), y, inner.width(), std::ceil(hintHeight()));
    y = parts.sub.bottom();
    const QFontMetricsF body(f.body);
    for (const OrderCardText::Line& line : card.lines) {
        y += SPACING;
        const double amountWidth = body.horizontalAdvance(line.amount);
        const double quantityWidth = small.horizontalAdvance(line.quantity);
        // Amount and quantity keep their full widths; the name gives way. With an inner width of
        // 300, an amount of 60 and a quantity of 30, it has 300 - 60 - 30 - 8 - 12 = 190.
        const double nameRoom = std::max(0.0, inner.width() - amountWidth - quantityWidth - 8 - 12);
        const double nameWidth = std::min(small.horizontalAdvance(line.product), nameRoom);
        parts.names.emplace_back(inner.left(), y, nameWidth, LINE);
        // The quantity follows right after the name, so it stands further left for a short name,
        // while the amounts line up on the right.
        parts.quantities.emplace_back(inner.left() + nameWidth + 8, y, quantityWidth, LINE);
        parts.amounts.emplace_back(inner.right() - amountWidth, y, amountWidth, LINE);
        y += LINE;
    }
    // The foot sits at the bottom: a card beside a taller one ends level with it.
    const double footTop = inner.bottom() - LINE;
    const double totalWidth = QFontMetricsF(f.title).horizontalAdvance(card.total);
    parts.total = QRectF(inner.right() - totalWidth, footTop, totalWidth, LINE);
    // The foot text ends 12 before the total and is elided when it needs more.
    parts.foot =
        QRectF(inner.left(), footTop, std::max(0.0, inner.width() - totalWidth - 12), LINE);
    return parts;
}

// Variants not named here, "outline" among them, use the normal text colour.
QColor badgeColor(const char* variant, const shell::Palette& palette) {
    const std::string_view v(variant);
    if (v == "success") return palette.positive;
    if (v == "warning") return palette.warning;
    if (v == "neutral") return palette.muted;
    return palette.text;
}

// Expects hovered to be an empty spot unless the pointer is on this very card, since only its part
// and line are looked at here.
void paintCard(QPainter* p, const OrderCardText& card, const QRectF& box,
               OrderCardView::Spot hovered, bool current) {
    const shell::Palette& palette = shell::currentPalette();
    const Faces& f = faces();
    const CardParts parts = layoutCard(card, box);

    p->setPen(current ? QPen(palette.focus, 2) : QPen(palette.border, 1));
    p->setBrush(palette.surface);
    // A line is drawn centred on its path, so the box shrinks by half the pen's width: 1 for the
    // focus frame, 0.5 for the plain border. Otherwise part of the frame would fall outside the
    // card.
    p->drawRoundedRect(current ? box.adjusted(1, 1, -1, -1) : box.adjusted(0.5, 0.5, -0.5, -0.5),
                       12, 12);

    p->setFont(f.title);
    p->setPen(palette.text);
    // The one extra unit keeps rounding from eliding a number that fits exactly. The product names
    // below get the same allowance.
    p->drawText(
        parts.number, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(f.title).elidedText(card.number, Qt::ElideRight, parts.number.width() + 1));
    // An outline badge has a border and no fill; the others are filled without a border.
    const bool outline = std::string_view(card.statusVariant) == "outline";
    p->setPen(outline ? QPen(palette.border, 1) : Qt::NoPen);
    p->setBrush(outline ? QColor(Qt::transparent) : palette.surfaceAlt);
    p->drawRoundedRect(parts.badge, 9, 9);
    p->setFont(f.badge);
    p->setPen(badgeColor(card.statusVariant, palette));
    p->drawText(parts.badge, Qt::AlignCenter, card.status);

    p->setFont(f.small);
    if (card.filed) {
        // A square of 14, centred on the row by going up 7 from its middle. The text starts at 20:
        // 4 before the icon, 14 for it and 2 after.
        const QRectF icon(parts.locked.left() + 4, parts.locked.center().y() - 7, 14, 14);
        shell::lineIcon(QStringLiteral("lock"), palette.muted, 14).paint(p, icon.toRect());
        p->setPen(palette.muted);
        p->drawText(parts.locked.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("締め済み"));
    }
    // Both buttons are drawn alike, with a background only under the hovered one.
    for (const auto& [rect, label, part] :
         {std::tuple{parts.edit, QStringLiteral("編集"), OrderCardView::Part::Edit},
          std::tuple{parts.remove, QStringLiteral("削除"), OrderCardView::Part::Remove}}) {
        // Both rectangles are empty on a filed card.
        if (rect.isEmpty()) continue;
        if (hovered.part == part) {
            p->setPen(Qt::NoPen);
            p->setBrush(palette.surfaceAlt);
            p->drawRoundedRect(rect, 8, 8);
        }
        p->setPen(palette.text);
        p->drawText(rect, Qt::AlignCenter, label);
    }

    const QFontMetricsF small(f.small);
    p->setPen(palette.muted);
    p->drawText(parts.sub, Qt::AlignLeft | Qt::AlignVCenter,
                small.elidedText(card.sub, Qt::ElideRight, parts.sub.width()));
    for (std::size_t i = 0; i < card.lines.size(); ++i) {
        const OrderCardText::Line& line = card.lines[i];
        // A copy, so underlining the hovered name doesn't alter the shared font. The underline
        // leaves the width unchanged, so the layout still holds.
        QFont link = f.small;
        link.setUnderline(hovered.part == OrderCardView::Part::Product && hovered.line == int(i));
        p->setFont(link);
        p->setPen(palette.info);
        p->drawText(parts.names[i], Qt::AlignLeft | Qt::AlignVCenter,
                    small.elidedText(line.product, Qt::ElideRight, parts.names[i].width() + 1));
        p->setFont(f.small);
        p->setPen(palette.muted);
        p->drawText(parts.quantities[i], Qt::AlignLeft | Qt::AlignVCenter, line.quantity);
        p->setFont(f.body);
        p->setPen(palette.text);
        p->drawText(parts.amounts[i], Qt::AlignRight | Qt::AlignVCenter, line.amount);
    }
    p->setFont(f.small);
    p->setPen(palette.muted);
    p->drawText(parts.foot, Qt::AlignLeft | Qt::AlignVCenter,
                small.elidedText(card.foot, Qt::ElideRight, parts.foot.width()));
    p->setFont(f.title);
    p->setPen(palette.text);
    p->drawText(parts.total, Qt::AlignRight | Qt::AlignVCenter, card.total);
}

// Splits the width into two equal cards with GAP between them. For a width of 800 and a gap of 10,
// each is 395 wide and the second starts at 405. The gap taken off the height is the one sizeHint
// adds below each row.
QRectF cardBox(const QRect& row, int column, int width) {
    const double cardWidth = (width - double(OrderCardView::GAP)) / 2.0;
    return {column * (cardWidth + OrderCardView::GAP), double(row.top()), cardWidth,
            double(row.height() - OrderCardView::GAP)};
}

// Paints one model row as up to two cards. It is a child of the view and uses the view's hover and
// current state; the model is not owned.
class OrderCardDelegate : public QStyledItemDelegate {
public:
    OrderCardDelegate(OrderCardView* view, OrderCardModel* model)
        : QStyledItemDelegate(view), m_view(view), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        int height = 0;
        // Both cards of a row get the height of the taller one. With 5 cards, row 2 covers only
        // card 4, as the bound is min(5, 6).
        for (std::size_t c = std::size_t(index.row()) * 2;
             c < std::min(m_model->cardCount(), std::size_t(index.row()) * 2 + 2); ++c)
            height = std::max(height, cardHeight(m_model->card(c)));
        return {m_view->viewport()->width(), height + OrderCardView::GAP};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for all its rows, so pen, font and hints must be put back
        // afterwards.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const OrderCardView::Spot hovered = m_view->hovered();
        for (int column = 0; column < 2; ++column) {
            const int c = index.row() * 2 + column;
            // The last row has one card when the count is odd.
            if (std::size_t(c) >= m_model->cardCount()) break;
            // Takes the width from the viewport, as cardRect() does, so that clicks find the parts
            // where they were painted. A hover on another card is passed on as an empty spot.
            paintCard(p, m_model->card(std::size_t(c)),
                      cardBox(option.rect, column, m_view->viewport()->width()),
                      hovered.card == c ? hovered : OrderCardView::Spot{},
                      m_view->showsCurrent() && m_view->currentCard() == c);
        }
        p->restore();
    }

private:
    OrderCardView* m_view;
    OrderCardModel* m_model;
};

}  // namespace

// All texts of the card in reading order, on one line. The model gives this out as the row's
// display and accessible text.
QString OrderCardText::text() const {
    QStringList parts{number, status, sub};
    for (const Line& line : lines) parts << line.product << line.quantity << line.amount;
    parts << foot << total;
    return parts.join(QLatin1Char(' '));
}

// Everything is turned into text here, once per order, so painting needs neither the order nor the
// snapshot.
OrderCardText orderCardText(const Order& order, const domain::DataSnapshot& data,
                            const domain::Clock& clock) {
    OrderCardText card;
    card.id = order.id;
    card.number = qText(order.orderNumber);
    card.filed = db::inClosedBooks(db::closedThrough(data.sharedSettings), order.orderDate);
    card.status = qText(domain::labelOf(domain::ORDER_STATUS_LABELS, order.status));
    // The variants are string literals, so the plain pointer kept in the card stays valid. A
    // pending order keeps the default variant of OrderCardText.
    switch (order.status) {
        case OrderStatus::Paid:
            card.statusVariant = "success";
            break;
        case OrderStatus::Refunded:
            card.statusVariant = "warning";
            break;
        case OrderStatus::Cancelled:
            card.statusVariant = "neutral";
            break;
        case OrderStatus::Pending:
            break;
    }
    card.sub = qText(domain::formatDate(order.orderDate, clock)) + QStringLiteral(" ・ ") +
               qText(order.channel);
    // Without a customer name the separator is left out too.
    if (!order.customerName.empty()) card.sub += QStringLiteral(" ・ ") + qText(order.customerName);
    card.lines.reserve(order.items.size());
    for (const OrderItem& item : order.items) {
        const Product* p = findProduct(data, item.productId);
        // An order may name a product that is not in the snapshot; the line then shows its number
        // but keeps the id. The amount is quantity times unit price: 3 at 500 gives 1500, before
        // any discount.
        card.lines.push_back(
            {item.productId,
             p ? qText(p->name) : QStringLiteral("商品 #") + QString::number(item.productId),
             QStringLiteral("× ") + QString::number(item.quantity),
             yen(item.quantity * item.unitPrice)});
    }
    card.foot = QStringLiteral("値引 ") + yen(order.discount) + QStringLiteral(" ・ 送料 ") +
                yen(order.shippingIncome) + QStringLiteral(" ・ 手数料 ") + yen(order.paymentFee);
    // Comes from the shared cost rules rather than from adding up the line amounts, as discount
    // and shipping are listed apart from them.
    card.total = yen(domain::orderTotal(order));
    return card;
}

// A full reset, on which the view forgets its hovered, pressed and current card. Use addCards to
// append without losing them.
void OrderCardModel::setCards(std::vector<OrderCardText> cards) {
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

void OrderCardModel::addCards(std::vector<OrderCardText> cards) {
    // With no new cards there is no row to announce or repaint.
    if (cards.empty()) return;
    const int rowsBefore = rowCount();
    // A last row with one card gets its second.
    const bool halfRow = m_cards.size() % 2 == 1;
    // Worked out before the insertion. From 3 cards, 2 more make 5: the rows go from 2 to 3, so
    // row 2 is inserted and row 1 gets its second card. With just 1 more, the rows stay at 2 and
    // only the change in row 1 is announced.
    const int rowsAfter = int((m_cards.size() + cards.size() + 1) / 2);
    // Qt requires the announcement before the data changes, and a range that isn't empty, hence
    // the test.
    if (rowsAfter > rowsBefore) beginInsertRows({}, rowsBefore, rowsAfter - 1);
    m_cards.insert(m_cards.end(), std::make_move_iterator(cards.begin()),
                   std::make_move_iterator(cards.end()));
    if (rowsAfter > rowsBefore) endInsertRows();
    // Sent after the insertion is finished, so that whoever listens reads the complete row.
    if (halfRow) Q_EMIT dataChanged(index(rowsBefore - 1), index(rowsBefore - 1));
}

// Searches the list from the front; -1 means that no card has this id.
int OrderCardModel::cardOf(RecordId id) const {
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        if (m_cards[i].id == id) return int(i);
    return -1;
}

int OrderCardModel::rowCount(const QModelIndex& parent) const {
    // Rounds up, so 5 cards make 3 rows.
    return parent.isValid() ? 0 : int((m_cards.size() + 1) / 2);
}

QVariant OrderCardModel::data(const QModelIndex& index, int role) const {
    // This check also protects the access below: in a valid row the first card exists, while the
    // second may not.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const std::size_t first = std::size_t(index.row()) * 2;
    QString text = m_cards[first].text();
    if (first + 1 < m_cards.size()) text += QLatin1Char('\n') + m_cards[first + 1].text();
    return text;
}

OrderCardView::OrderCardView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("orderCards"));
    setViewMode(QListView::ListMode);
    // Rows differ in height with the number of order lines, so the view must ask for each row's
    // size.
    setUniformItemSizes(false);
    setUpCardList(this);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // show nothing.
    viewport()->setMouseTracking(true);
}

void OrderCardView::setCardModel(OrderCardModel* model) {
    // Set before the model and delegate are attached, since the view's own methods rely on it.
    m_cards = model;
    setModel(model);
    setItemDelegate(new OrderCardDelegate(this, model));
    // The remembered spots are indexes into the old list and would point at other orders after a
    // reset. Appending cards leaves existing indexes as they are, so it needs no such clearing.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_current = -1;
        m_hovered = {};
        m_pressed = {};
    });
}

// Needs to run again when cards are added or replaced, because the height is fixed to what it
// finds now. A change of width needs no new fit, as card heights don't depend on it.
void OrderCardView::fit() {
    int height = 0;
    if (m_cards)
        for (int row = 0; row < m_cards->rowCount(); ++row)
            height +=
                itemDelegate()->sizeHint(QStyleOptionViewItem(), m_cards->index(row)).height();
    // Each row includes the gap below it, and the last one is not needed. The max covers an empty
    // list, which would otherwise give a negative height.
    setFixedHeight(std::max(0, height - GAP));
}

QRectF OrderCardView::cardRect(int card) const {
    if (!m_cards || card < 0 || std::size_t(card) >= m_cards->cardCount()) return {};
    // Card 5 is in row 5 / 2 = 2, column 5 % 2 = 1, the right one. The result is in viewport
    // coordinates.
    return cardBox(visualRect(m_cards->index(card / 2)), card % 2, viewport()->width());
}

// Finds a part by order id. The result is empty for an unknown id, for a line that doesn't exist
// and for the buttons of a filed card; Part::None gives the whole card.
QRect OrderCardView::partRect(RecordId id, Part part, int line) const {
    const int card = m_cards ? m_cards->cardOf(id) : -1;
    if (card < 0) return {};
    const CardParts parts = layoutCard(m_cards->card(std::size_t(card)), cardRect(card));
    switch (part) {
        case Part::Edit:
            return parts.edit.toRect();
        case Part::Remove:
            return parts.remove.toRect();
        case Part::Product:
            return line >= 0 && std::size_t(line) < parts.names.size()
                       ? parts.names[std::size_t(line)].toAlignedRect()
                       : QRect();
        case Part::None:
            break;
    }
    return cardRect(card).toRect();
}

OrderCardView::Spot OrderCardView::spotAt(const QPoint& at) const {
    if (!m_cards) return {};
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return {};
    // Picks the column by halves: in a width of 801, x = 400 is left and 401 is right. The gap is
    // sorted out by the box test that follows.
    const int card = index.row() * 2 + (at.x() * 2 >= viewport()->width() ? 1 : 0);
    const QRectF box = cardRect(card);
    // Also turns away the empty place beside a last single card, because cardRect() is empty for a
    // card that doesn't exist.
    if (!box.contains(at)) return {};
    const CardParts parts = layoutCard(m_cards->card(std::size_t(card)), box);
    if (parts.edit.contains(at)) return {card, Part::Edit};
    if (parts.remove.contains(at)) return {card, Part::Remove};
    // The clickable strip is 2 shorter at top and bottom than the line, so 16 of its 20 count.
    for (std::size_t i = 0; i < parts.names.size(); ++i)
        if (parts.names[i].adjusted(0, 2, 0, -2).contains(at)) return {card, Part::Product, int(i)};
    return {card, Part::None};
}

void OrderCardView::mouseMoveEvent(QMouseEvent* event) {
    const Spot spot = spotAt(event->position().toPoint());
    // Repaints only when the spot changes, not at each step of the pointer.
    if (spot != m_hovered) {
        m_hovered = spot;
        viewport()->setCursor(spot.part == Part::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
        viewport()->update();
    }
    // The base class is not called for a move, so the list's own selecting and dragging stay out
    // of it.
    event->accept();
}

void OrderCardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
    // Remembered until the release, which acts only if it lands on the same spot.
    m_pressed = spotAt(event->position().toPoint());
    if (m_pressed.card >= 0) {
        setFocus(Qt::MouseFocusReason);
        // No scroll under the pointer: the release must land on what was pressed.
        setCurrent(m_pressed.card, false);
    }
    event->accept();
}

void OrderCardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QListView::mouseReleaseEvent(event);
    const Spot released = spotAt(event->position().toPoint());
    // Cleared at each release, whether or not it leads to anything, so an old press can't pair
    // with a later one.
    const Spot pressed = std::exchange(m_pressed, Spot{});
    // Card, part and line must all agree: pressing on one button and letting go on another does
    // nothing.
    if (released == pressed && released.part != Part::None) activate(released);
    event->accept();
}

void OrderCardView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a card, away from its buttons, opens it.
    const Spot spot = spotAt(event->position().toPoint());
    // Qt sends this event in place of the second press, so m_pressed stays empty and the release
    // that follows activates nothing. A double click on a button therefore acts once, through its
    // first click.
    if (event->button() == Qt::LeftButton && spot.card >= 0 && spot.part == Part::None)
        activate({spot.card, Part::Edit});
    event->accept();
}

void OrderCardView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // No move event comes once the pointer is outside, so the highlight has to be removed here.
    if (m_hovered != Spot{}) {
        m_hovered = {};
        viewport()->update();
    }
}

void OrderCardView::keyPressEvent(QKeyEvent* event) {
    const int count = m_cards ? int(m_cards->cardCount()) : 0;
    if (count == 0) return QListView::keyPressEvent(event);
    // Before any card is current, the keys work from the first one.
    const int at = std::max(0, m_current);
    switch (event->key()) {
        case Qt::Key_Left:
            // Left and Right stay within the row: from card 3 Left goes to 2, and from 2 it stays.
            setCurrent(at % 2 == 1 ? at - 1 : at);
            break;
        case Qt::Key_Right:
            // The min stops at the last card when it has no neighbour on the right.
            setCurrent(std::min(count - 1, at % 2 == 0 ? at + 1 : at));
            break;
        case Qt::Key_Up:
            setCurrent(at >= 2 ? at - 2 : at);
            break;
        case Qt::Key_Down:
            // Moves only if there is a card directly below. With 5 cards, Down from 2 reaches 4,
            // but from 3 it stays, as there is no card 5.
            setCurrent(at + 2 < count ? at + 2 : at);
            break;
        case Qt::Key_Home:
            setCurrent(0);
            break;
        case Qt::Key_End:
            setCurrent(count - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            activate({at, Part::Edit});
            break;
        case Qt::Key_Delete:
            activate({at, Part::Remove});
            break;
        default:
            // Other keys, Tab among them, are left to the base class and not accepted here.
            return QListView::keyPressEvent(event);
    }
    event->accept();
}

void OrderCardView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Gives the keyboard a place to start from when no card is current yet.
    if (m_current < 0 && m_cards && m_cards->cardCount() > 0) setCurrent(0);
    viewport()->update();
}

void OrderCardView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    // The current card is kept while the focus is elsewhere; only its frame may look different.
    viewport()->update();
}

void OrderCardView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Card widths follow from the viewport's width, so all cards have to be drawn again.
    viewport()->update();
}

// Expects an index that exists; the callers limit it beforehand.
void OrderCardView::setCurrent(int card, bool follow) {
    m_current = card;
    viewport()->update();
    if (!follow) return;
    // The page scrolls, not the view: bring the card into the page's view.
    const QRect box = cardRect(card).toAlignedRect();
    // Walks up to the nearest scroll area whose content holds this view; without one, nothing is
    // scrolled.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(w);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(this)) continue;
        const QPoint centre = viewport()->mapTo(scroll->widget(), box.center());
        // Asks for the centre with margins of half the card plus 8, which brings the whole card
        // into view. A card of 300 × 180 gives margins of 158 and 98.
        scroll->ensureVisible(centre.x(), centre.y(), box.width() / 2 + 8, box.height() / 2 + 8);
        break;
    }
}

// Clicks, double clicks and keys all end here. It doesn't look at whether the card is filed, and
// Return, Delete or a double click can name a filed card, so the receivers of the signals have to
// decide on that.
void OrderCardView::activate(const Spot& spot) {
    if (!m_cards || spot.card < 0 || std::size_t(spot.card) >= m_cards->cardCount()) return;
    const OrderCardText& card = m_cards->card(std::size_t(spot.card));
    switch (spot.part) {
        case Part::Edit:
            Q_EMIT editRequested(card.id);
            break;
        case Part::Remove:
            Q_EMIT removeRequested(card.id);
            break;
        case Part::Product:
            // A line of -1 becomes a huge number when cast to size_t, so this one comparison
            // rejects both negative and too large values.
            if (std::size_t(spot.line) < card.lines.size())
                Q_EMIT productRequested(card.lines[std::size_t(spot.line)].productId);
            break;
        case Part::None:
            break;
    }
}

}  // namespace korvela::screens
