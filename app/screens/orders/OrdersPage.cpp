#include "OrdersPage.h"

#include <QTimer>

#include <QComboBox>
#include <QGridLayout>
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
#include "OrderFormDialog.h"
#include "Repositories.h"
#include "SalesFigures.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

constexpr std::size_t CARDS_PER_STEP = 60;
// What a window shows before it is scrolled: made before the first paint.
constexpr std::size_t CARDS_AT_ONCE = 8;

const char* statusVariant(OrderStatus status) {
    switch (status) {
        case OrderStatus::Paid:
            return "success";
        case OrderStatus::Refunded:
            return "warning";
        case OrderStatus::Cancelled:
            return "neutral";
        case OrderStatus::Pending:
            break;
    }
    return "outline";
}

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
    m_status->addItem(QStringLiteral("全ステータス"), -1);
    for (const auto& [status, label] : domain::ORDER_STATUS_LABELS)
        m_status->addItem(qText(label), static_cast<int>(status));
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("channelFilter"));
    m_channel->addItem(QStringLiteral("全チャネル"), QVariant());
    for (std::string_view c : domain::ORDER_CHANNELS) m_channel->addItem(qText(c), qText(c));
    m_count = makeLabel({}, "hint", this);
    m_count->setObjectName(QStringLiteral("orderCount"));
    filters->addWidget(m_search, 1);
    filters->addWidget(m_status);
    filters->addWidget(m_channel);
    filters->addWidget(m_count);
    layout->addLayout(filters);

    m_cards = new QWidget(this);
    m_grid = new QGridLayout(m_cards);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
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
            m_searchPause->start();
        }
    });
    for (QComboBox* box : {m_status, m_channel})
        connect(box, &QComboBox::currentIndexChanged, this, &OrdersPage::render);
    connect(&m_context.data, &shell::DataStore::changed, this, &OrdersPage::refreshWhenShown);
}

void OrdersPage::refresh() {
    render();
}

void OrdersPage::render() {
    m_searchPause->stop();
    OrderFilter filter;
    filter.search = m_search->text().toStdString();
    if (m_status->currentData().toInt() >= 0)
        filter.status = static_cast<OrderStatus>(m_status->currentData().toInt());
    if (m_channel->currentData().isValid())
        filter.channel = m_channel->currentData().toString().toStdString();
    m_shown = filterOrders(m_context.data.data().orders, filter);

    // Built apart and swapped in whole: cards added to a shown grid would paint one by one.
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("orderCards"));
    auto* grid = new QGridLayout(cards);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    delete layout()->replaceWidget(m_cards, cards);
    m_cards->hide();
    m_cards->deleteLater();
    m_cards = cards;
    m_grid = grid;
    m_made = 0;
    showMore();

    m_count->setText(QString::number(m_shown.size()) + QStringLiteral("件"));
    m_cards->setVisible(!m_shown.empty());
    m_empty->setVisible(m_shown.empty());
}

void OrdersPage::showMore() {
    ++m_pass;
    m_passVersion = m_context.data.version();
    makeCards(std::min(m_shown.size(), m_made + CARDS_PER_STEP), m_pass);
}

void OrdersPage::makeCards(std::size_t until, int pass) {
    // A later render, or other books (the orders it points into are gone), ends this pass.
    if (pass != m_pass || m_passVersion != m_context.data.version()) return;
    const std::size_t now = std::min(until, m_made + CARDS_AT_ONCE);
    for (; m_made < now; ++m_made)
        m_grid->addWidget(orderCard(*m_shown[m_made]), int(m_made / 2), int(m_made % 2));
    const std::size_t left = m_shown.size() - m_made;
    m_more->setVisible(m_made >= until && left > 0);
    m_more->setText(QStringLiteral("さらに表示（残り ") + QString::number(left) +
                    QStringLiteral("件）"));
    if (m_made < until)
        QTimer::singleShot(0, this, [this, until, pass] { makeCards(until, pass); });
}

QWidget* OrdersPage::orderCard(const Order& order) {
    const domain::DataSnapshot& data = m_context.data.data();
    auto* card = new shell::Card;
    card->setObjectName(QStringLiteral("orderCard_") + QString::number(order.id));
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel* number = makeLabel(qText(order.orderNumber), "cardTitle", card);
    number->setObjectName(QStringLiteral("orderNumber"));
    top->addWidget(number);
    QLabel* badge =
        shell::makeBadge(qText(domain::labelOf(domain::ORDER_STATUS_LABELS, order.status)),
                         statusVariant(order.status), card);
    badge->setObjectName(QStringLiteral("orderStatus"));
    top->addWidget(badge);
    top->addStretch(1);
    QPushButton* edit = makeButton(QStringLiteral("編集"), "ghost", "small", card);
    edit->setObjectName(QStringLiteral("editOrder"));
    QPushButton* remove = makeButton(QStringLiteral("削除"), "ghost", "small", card);
    remove->setObjectName(QStringLiteral("deleteOrder"));
    top->addWidget(edit);
    top->addWidget(remove);
    card->content()->addLayout(top);

    QString sub = qText(domain::formatDate(order.orderDate, m_context.clock)) +
                  QStringLiteral(" ・ ") + qText(order.channel);
    if (!order.customerName.empty()) sub += QStringLiteral(" ・ ") + qText(order.customerName);
    QLabel* subLine = makeLabel(sub, "hint", card);
    subLine->setObjectName(QStringLiteral("orderSub"));
    card->content()->addWidget(subLine);

    for (const OrderItem& item : order.items) {
        auto* row = new QHBoxLayout;
        const Product* p = findProduct(data, item.productId);
        QPushButton* name = makeButton(
            p ? qText(p->name) : QStringLiteral("商品 #") + QString::number(item.productId), "link",
            "small", card);
        name->setObjectName(QStringLiteral("orderLineProduct"));
        const RecordId productId = item.productId;
        connect(name, &QPushButton::clicked, this,
                [this, productId] { m_context.app.openProduct(productId); });
        row->addWidget(name);
        row->addWidget(
            makeLabel(QStringLiteral("× ") + QString::number(item.quantity), "hint", card));
        row->addStretch(1);
        row->addWidget(makeLabel(yen(item.quantity * item.unitPrice), nullptr, card));
        card->content()->addLayout(row);
    }

    auto* foot = new QHBoxLayout;
    QLabel* amounts = makeLabel(QStringLiteral("値引 ") + yen(order.discount) +
                                    QStringLiteral(" ・ 送料 ") + yen(order.shippingIncome) +
                                    QStringLiteral(" ・ 手数料 ") + yen(order.paymentFee),
                                "hint", card);
    amounts->setObjectName(QStringLiteral("orderFoot"));
    foot->addWidget(amounts);
    foot->addStretch(1);
    QLabel* total = makeLabel(yen(domain::orderTotal(order)), "cardTitle", card);
    total->setObjectName(QStringLiteral("orderTotal"));
    foot->addWidget(total);
    card->content()->addLayout(foot);

    const RecordId id = order.id;
    const std::string orderNumber = order.orderNumber;
    connect(edit, &QPushButton::clicked, this, [this, id] { this->edit(id); });
    connect(remove, &QPushButton::clicked, this,
            [this, id, orderNumber] { this->remove(id, orderNumber); });
    return card;
}

void OrdersPage::edit(RecordId id) {
    for (const Order& o : m_context.data.data().orders) {
        if (o.id != id) continue;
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

QCoro::Task<> OrdersPage::remove(RecordId id, std::string number) {
    shell::AppContext& context = m_context;
    auto deleting = confirmAndDelete(
        context, "注文 " + number + " を削除しますか？この操作は元に戻せません。",
        [&db = context.db, id] { db::deleteOrder(db, id); },
        [&context, id] { return context.data.refreshOrders({id}); }, "order delete failed",
        QStringLiteral("注文の削除に失敗しました"), QStringLiteral("注文を削除しました"),
        qText(number));
    co_await deleting;
}

}  // namespace korvela::screens
