/*
 * Builds the page that lists orders as cards and lets the user search, filter, add, edit and
 * delete them. A filter change leads to render(), which puts pointers to the matching orders in
 * m_shown and makes cards for the first of them; showMore() appends the next step. Both end in
 * followCards(), which fits the view and the button to the cards made. The pointers hold only
 * while the store's version equals m_shownVersion, so showMore() compares the two before any
 * pointer is read.
 */
#include "OrdersPage.h"

#include <QTimer>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppContext.h"
#include "CostModel.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "OrderCards.h"
#include "OrderFormDialog.h"
#include "Repositories.h"
#include "SalesFigures.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// With 130 matching orders the page holds 60 cards, then 120, then 130, and the button counts 70
// and 10 left before it hides.
constexpr std::size_t CARDS_PER_STEP = 60;

}  // namespace

OrdersPage::OrdersPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("ordersPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(
        QStringLiteral("注文"), QStringLiteral("注文単位で売上を管理（複数商品対応）"), this);
    QPushButton* add = makeButton(QStringLiteral("注文を追加"), "default", "default", this);
    add->setObjectName(QStringLiteral("addOrder"));
    header->addAction(add);
    layout->addWidget(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_search =
        textField(QStringLiteral("orderSearch"), QStringLiteral("注文番号・顧客名で検索"), this);
    m_search->setClearButtonEnabled(true);
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("statusFilter"));
    // The data -1 means no status filter: render() takes only values from 0 up as a status.
    m_status->addItem(QStringLiteral("全ステータス"), -1);
    for (const auto& [status, label] : domain::ORDER_STATUS_LABELS)
        m_status->addItem(qText(label), static_cast<int>(status));
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("channelFilter"));
    // An invalid QVariant means no channel filter, which render() tests with isValid(); the other
    // entries carry the channel's own text.
    m_channel->addItem(QStringLiteral("全チャネル"), QVariant());
    for (std::string_view c : domain::ORDER_CHANNELS) m_channel->addItem(qText(c), qText(c));
    m_count = makeLabel({}, "hint", this);
    m_count->setObjectName(QStringLiteral("orderCount"));
    filters->addWidget(m_search, 1);
    filters->addWidget(m_status);
    filters->addWidget(m_channel);
    filters->addWidget(m_count);
    layout->addLayout(filters);

    // Cards drawn by a view for the rows on screen: a visit, a search and its clearing cost
    // what is shown, not what the books hold.
    m_model = new OrderCardModel(this);
    m_cards = new OrderCardView(this);
    m_cards->setCardModel(m_model);
    layout->addWidget(m_cards);
    m_more = makeButton(QStringLiteral("さらに表示"), "outline", "default", this);
    m_more->setObjectName(QStringLiteral("moreOrders"));
    layout->addWidget(m_more, 0, Qt::AlignHCenter);

    auto* emptyCard = new shell::Card({}, {}, this);
    m_empty = emptyCard;
    auto* empty = new shell::EmptyState(
        QStringLiteral("◇"), QStringLiteral("注文がありません"),
        QStringLiteral("注文を登録すると、ここに注文単位の売上が表示されます"), nullptr, emptyCard);
    QPushButton* emptyAdd = makeButton(QStringLiteral("注文を追加"), "default", "default", empty);
    emptyAdd->setObjectName(QStringLiteral("emptyAddOrder"));
    empty->layout()->addWidget(emptyAdd);
    empty->layout()->setAlignment(emptyAdd, Qt::AlignHCenter);
    emptyCard->content()->addWidget(empty);
    layout->addWidget(m_empty);
    layout->addStretch(1);

    const auto openAdd = [this] { m_context.app.openQuickAdd(QStringLiteral("order")); };
    connect(add, &QPushButton::clicked, this, openAdd);
    connect(emptyAdd, &QPushButton::clicked, this, openAdd);
    connect(m_more, &QPushButton::clicked, this, &OrdersPage::showMore);
    connect(m_cards, &OrderCardView::editRequested, this, [this](qint64 id) { edit(id); });
    // The signal brings only the id, so the number for the question is read from the card; an id
    // without a card does nothing. The returned task is dropped, yet the QCoro coroutine runs on
    // to its end.
    connect(m_cards, &OrderCardView::removeRequested, this, [this](qint64 id) {
        const int card = m_model->cardOf(id);
        if (card >= 0) remove(id, m_model->card(std::size_t(card)).number.toStdString());
    });
    connect(m_cards, &OrderCardView::productRequested, this,
            [this](qint64 id) { m_context.app.openProduct(id); });
    m_searchPause = new QTimer(this);
    m_searchPause->setSingleShot(true);
    m_searchPause->setInterval(SEARCH_PAUSE_MS);
    connect(m_searchPause, &QTimer::timeout, this, &OrdersPage::render);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A cleared search shows every order at once.
        if (text.isEmpty()) {
            m_searchPause->stop();
            render();
        } else {
            // start() on a running timer begins the interval anew, so render() runs 150 ms after
            // the last key, not after the first.
            m_searchPause->start();
        }
    });
    // Connected after the boxes are filled: the first addItem() moves the index from -1 to 0 and
    // would otherwise call render() before the model and the timer exist.
    for (QComboBox* box : {m_status, m_channel})
        connect(box, &QComboBox::currentIndexChanged, this, &OrdersPage::render);
    connect(&m_context.data, &shell::DataStore::changed, this, &OrdersPage::refreshWhenShown);
}

void OrdersPage::refresh() {
    render();
}

void OrdersPage::render() {
    // A status or store change can come here while a search pause runs. The text is read below
    // anyway, so the pending timeout would only draw the same list again.
    m_searchPause->stop();
    OrderFilter filter;
    filter.search = m_search->text().toStdString();
    if (m_status->currentData().toInt() >= 0)
        filter.status = static_cast<OrderStatus>(m_status->currentData().toInt());
    if (m_channel->currentData().isValid())
        filter.channel = m_channel->currentData().toString().toStdString();
    // The pointers and the version they belong to are set together; a new list without its version
    // would mislead the check in showMore().
    m_shown = filterOrders(m_context.data.data().orders, filter);
    m_shownVersion = m_context.data.version();
    m_model->setCards(makeCards(0));
    followCards();

    m_count->setText(QString::number(m_shown.size()) + QStringLiteral("件"));
    m_cards->setVisible(!m_shown.empty());
    m_empty->setVisible(m_shown.empty());
}

void OrdersPage::showMore() {
    // The orders it points into are gone with other books: start again from them.
    if (m_shownVersion != m_context.data.version()) return render();
    // Cards are made in the order of m_shown, one for each entry, so the number made is also the
    // index of the next order to make.
    m_model->addCards(makeCards(m_model->cardCount()));
    followCards();
}

// Makes the cards for the orders at `from` up to one step further, cut off at the end: with 130
// shown and `from` 120, `until` is min(130, 180) = 130 and ten cards come back. `from` must not be
// past the end of m_shown, as the unsigned `until - from` would wrap.
std::vector<OrderCardText> OrdersPage::makeCards(std::size_t from) const {
    const domain::DataSnapshot& data = m_context.data.data();
    const std::size_t until = std::min(m_shown.size(), from + CARDS_PER_STEP);
    std::vector<OrderCardText> cards;
    cards.reserve(until - from);
    for (std::size_t i = from; i < until; ++i)
        cards.push_back(orderCardText(*m_shown[i], data, m_context.clock));
    return cards;
}

void OrdersPage::followCards() {
    m_cards->fit();
    // Unsigned too: it relies on the model never holding more cards than m_shown has orders, so
    // the new m_shown and its cards must both be in place before this runs.
    const std::size_t left = m_shown.size() - m_model->cardCount();
    m_more->setVisible(left > 0);
    m_more->setText(QStringLiteral("さらに表示（残り ") + QString::number(left) +
                    QStringLiteral("件）"));
}

// Looks the order up in the store by id, so the form gets the present record and not the card's
// text. An id no longer there opens nothing.
void OrdersPage::edit(RecordId id) {
    for (const Order& o : m_context.data.data().orders) {
        if (o.id != id) continue;
        // Made at the first edit and then used again, so each opening has to hand it the order
        // anew, before open().
        if (!m_form) {
            m_form = new OrderFormDialog(m_context, window());
            m_form->setObjectName(QStringLiteral("orderEditDialog"));
        }
        m_form->setOrder(o);
        m_form->opening();
        m_form->open();
        return;
    }
}

// Takes `number` by value because the coroutine outlives the call: the caller's string is a
// temporary that is gone while the question is still waiting.
QCoro::Task<> OrdersPage::remove(RecordId id, std::string number) {
    // The lambdas below capture this reference, the database and the id instead of the page, so
    // they read none of its members when they run later.
    shell::AppContext& context = m_context;
    // Stays empty when the store no longer has the order.
    std::string day;
    for (const Order& o : context.data.data().orders)
        if (o.id == id) day = o.orderDate;
    auto deleting = confirmAndDelete(
        context, day, "注文 " + number + " を削除しますか？この操作は元に戻せません。",
        [&db = context.db, id] { db::deleteOrder(db, id); },
        [&context, id] { return context.data.refreshOrders({id}); }, "order delete failed",
        QStringLiteral("注文の削除に失敗しました"), QStringLiteral("注文を削除しました"),
        qText(number));
    co_await deleting;
}

}  // namespace korvela::screens
