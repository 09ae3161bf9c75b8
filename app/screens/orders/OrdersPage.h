#pragma once

#include "LivePage.h"

#include <vector>

#include <qcoro/qcorotask.h>

#include "Records.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

class OrderFormDialog;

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
    // Cards are made a page at a time: a long history builds no thousands of widgets at once.
    // The first rows come at once, the rest of the page in the moments after, so that a
    // keystroke shows its result without waiting for sixty cards.
    void showMore();
    void makeCards(std::size_t until, int pass);
    QWidget* orderCard(const Order& order);
    void edit(RecordId id);
    QCoro::Task<> remove(RecordId id, std::string number);

    shell::AppContext& m_context;
    QLineEdit* m_search;
    // The search filters after a pause in typing, not at each key.
    QTimer* m_searchPause;
    QComboBox* m_status;
    QComboBox* m_channel;
    QLabel* m_count;
    QWidget* m_cards;
    QGridLayout* m_grid;
    QPushButton* m_more;
    QWidget* m_empty;
    // Into the data store's orders: the page draws again whenever they change.
    std::vector<const Order*> m_shown;
    std::size_t m_made = 0;
    // The cards being made belong to this pass over these books; a later render or a change
    // of the books leaves an earlier pass unfinished.
    int m_pass = 0;
    int m_passVersion = -1;
    OrderFormDialog* m_form = nullptr;
};

}  // namespace korvela::screens
