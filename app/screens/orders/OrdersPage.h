#pragma once

#include "LivePage.h"

#include <vector>

#include <qcoro/qcorotask.h>

#include "Records.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

class OrderCardModel;
class OrderCardView;
class OrderFormDialog;
struct OrderCardText;

// One card per order with its lines and amounts; edit and delete per order.
class OrdersPage : public LivePage {
    Q_OBJECT

public:
    static constexpr int SEARCH_PAUSE_MS = 150;

    OrdersPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void render();
    // Cards are made a page at a time: a long history makes no thousands of cards at once.
    void showMore();
    std::vector<OrderCardText> makeCards(std::size_t from) const;
    // The view's height and the さらに表示 button follow the made cards.
    void followCards();
    void edit(RecordId id);
    QCoro::Task<> remove(RecordId id, std::string number);

    shell::AppContext& m_context;
    QLineEdit* m_search;
    // The search filters after a pause in typing, not at each key.
    QTimer* m_searchPause;
    QComboBox* m_status;
    QComboBox* m_channel;
    QLabel* m_count;
    OrderCardModel* m_model;
    OrderCardView* m_cards;
    QPushButton* m_more;
    QWidget* m_empty;
    // Into the data store's orders of this version: the page draws again when they change.
    std::vector<const Order*> m_shown;
    int m_shownVersion = -1;
    OrderFormDialog* m_form = nullptr;
};

}  // namespace korvela::screens
