#pragma once

#include <QAbstractListModel>
#include <QListView>

#include <vector>

#include "Records.h"

namespace korvela::domain {
struct DataSnapshot;
class Clock;
}  // namespace korvela::domain

namespace korvela::screens {

// What one order card shows, taken from the order when the card is made: a card never
// points into books that may since have been read again.
struct OrderCardText {
    struct Line {
        RecordId productId = 0;
        QString product;
        QString quantity;
        QString amount;
    };
    RecordId id = 0;
    QString number;
    QString status;
    const char* statusVariant = "outline";
    QString sub;  // date ・ channel ・ customer
    std::vector<Line> lines;
    QString foot;  // discount, shipping and fee
    QString total;
    // Dated on or before the closing day: a lock and 締め済み stand where 編集 and 削除 are.
    bool filed = false;

    // Everything the card shows, in reading order.
    QString text() const;
};

OrderCardText orderCardText(const Order& order, const domain::DataSnapshot& data,
                            const domain::Clock& clock);

// The made cards, two to a row: a row is one line of the page's two columns.
class OrderCardModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setCards(std::vector<OrderCardText> cards);
    void addCards(std::vector<OrderCardText> cards);
    std::size_t cardCount() const { return m_cards.size(); }
    const OrderCardText& card(std::size_t index) const { return m_cards[index]; }
    // The place of an order's card among the made ones, or -1.
    int cardOf(RecordId id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<OrderCardText> m_cards;
};

// The order cards in two columns, painted by a delegate for the rows in view only; the
// view is as tall as its rows and the page around it scrolls. A click on 編集, 削除 or a
// product, or Enter and Delete on the card chosen with the arrow keys, asks the page.
class OrderCardView : public QListView {
    Q_OBJECT

public:
    static constexpr int GAP = 12;
    enum class Part { None, Edit, Remove, Product };

    explicit OrderCardView(QWidget* parent = nullptr);
    void setCardModel(OrderCardModel* model);
    // Follows the rows: the view's height.
    void fit();
    // Where a part of an order's card is, in the viewport; empty when it has no card.
    QRect partRect(RecordId id, Part part, int line = 0) const;
    // The card the keyboard is on, or -1.
    int currentCard() const { return m_current; }

    // For the delegate: where the pointer is and which card has the keyboard.
    struct Spot {
        int card = -1;
        Part part = Part::None;
        int line = 0;
        bool operator==(const Spot&) const = default;
    };
    Spot hovered() const { return m_hovered; }
    bool showsCurrent() const { return hasFocus() && m_current >= 0; }
    QRectF cardRect(int card) const;

Q_SIGNALS:
    void editRequested(qint64 id);
    void removeRequested(qint64 id);
    void productRequested(qint64 id);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Spot spotAt(const QPoint& at) const;
    // `follow`: the page scrolls to show it (the keyboard); a click leaves the page still.
    void setCurrent(int card, bool follow = true);
    void activate(const Spot& spot);

    OrderCardModel* m_cards = nullptr;
    Spot m_hovered;
    Spot m_pressed;
    int m_current = -1;
};

}  // namespace korvela::screens
