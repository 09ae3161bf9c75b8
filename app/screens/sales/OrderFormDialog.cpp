/*
 * Drives the dialog that creates an order with several product lines or edits a stored one. The
 * widgets are built once and closing merely hides them, so setOrder() must run before opening(),
 * which fills the form from m_order or with defaults. Changes to the lines, the discount or the
 * shipping lead to updateFigures(), which redraws the amounts from the field texts. save() checks
 * those texts, writes the order in a coroutine, refreshes the shared data store and emits
 * closeRequested. The dialog may be destroyed during an await, so both coroutines watch it through
 * a QPointer.
 */
#include "OrderFormDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "AppContext.h"
#include "ClosedBooks.h"
#include "CostModel.h"
#include "DateField.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "JournalExportDialog.h"
#include "Repositories.h"
#include "SalesForms.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::Field;
using shell::makeButton;
using shell::makeLabel;

namespace {

// Out of the form at once; deleted once its own signal handlers have returned.
void discard(QWidget* row) {
    // Losing its parent hides the row and makes the layout drop it, so no gap stays between the
    // remaining lines.
    row->setParent(nullptr);
    // A plain delete would destroy the × button while its clicked signal is still being delivered,
    // because removeLine() runs inside that signal.
    row->deleteLater();
}

}  // namespace

// Builds the widgets in screen order and ends with opening(), which already needs the labels, the
// amounts and the save button to exist. A field used by opening(), addLine() or updateFigures()
// has to be created before that last call.
OrderFormDialog::OrderFormDialog(shell::AppContext& context, QWidget* parent)
    : Modal(
          QStringLiteral("＋ 注文を追加"),
          QStringLiteral("1注文に複数の商品を含められます。値引・送料・決済手数料は注文単位です。"),
          true, parent),
      m_context(context) {
    m_date = dateField(QStringLiteral("dateInput"), this);
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("statusSelect"));
    // The enum value travels as an int in the item data. opening() finds the entry by it and
    // save() casts it back, so the label text can change without affecting what is stored.
    for (const auto& [value, label] : domain::ORDER_STATUS_LABELS)
        m_status->addItem(qText(label), static_cast<int>(value));
    m_channel = choiceField(qTexts(domain::ORDER_CHANNELS), QStringLiteral("channelSelect"), this);
    m_payment =
        choiceField(qTexts(domain::ORDER_PAYMENT_METHODS), QStringLiteral("paymentSelect"), this);
    m_customer = textField(QStringLiteral("customerInput"), QStringLiteral("山田 太郎"), this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    grid->addWidget(new Field(QStringLiteral("日付"), m_date), 0, 0);
    grid->addWidget(new Field(QStringLiteral("ステータス"), m_status), 0, 1);
    grid->addWidget(new Field(QStringLiteral("販売チャネル"), m_channel), 0, 2);
    grid->addWidget(new Field(QStringLiteral("支払方法"), m_payment), 1, 0);
    grid->addWidget(new Field(QStringLiteral("顧客名 (任意)"), m_customer), 1, 1, 1, 2);
    body()->addLayout(grid);

    auto* linesHead = new QHBoxLayout;
    linesHead->addWidget(makeLabel(QStringLiteral("商品明細"), "cardTitle", this));
    linesHead->addStretch(1);
    QPushButton* addLineButton =
        makeButton(QStringLiteral("＋ 明細を追加"), "outline", "small", this);
    addLineButton->setObjectName(QStringLiteral("addLineButton"));
    // Kept as a member because addLine() starts the tab order of the first line from this button.
    m_addLine = addLineButton;
    linesHead->addWidget(addLineButton);
    body()->addLayout(linesHead);
    m_linesLayout = new QVBoxLayout;
    m_linesLayout->setSpacing(8);
    body()->addLayout(m_linesLayout);
    // A new line starts with quantity 1, no product and an empty price; choosing a product then
    // fills the price.
    connect(addLineButton, &QPushButton::clicked, this,
            [this] { addLine(std::nullopt, QStringLiteral("1"), {}); });

    m_discount = numberField(QStringLiteral("0"), QStringLiteral("discountInput"), this);
    m_shipping = numberField(QStringLiteral("0"), QStringLiteral("shippingInput"), this);
    m_fee = numberField(QStringLiteral("0"), QStringLiteral("feeInput"), this);
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    amounts->addWidget(new Field(QStringLiteral("値引 (円)"), m_discount));
    amounts->addWidget(new Field(QStringLiteral("送料収入 (円)"), m_shipping));
    amounts->addWidget(new Field(QStringLiteral("決済手数料 (円)"), m_fee));
    body()->addLayout(amounts);
    // The payment fee is not connected because orderFormFigures() does not take it: it is stored
    // with the order but does not change the total shown.
    for (QLineEdit* field : {m_discount, m_shipping})
        connect(field, &QLineEdit::textChanged, this, &OrderFormDialog::updateFigures);
    m_memo = multiLineField(QStringLiteral("memoInput"), 2, this);
    body()->addWidget(new Field(QStringLiteral("メモ"), m_memo));

    auto* summary = new QFrame(this);
    summary->setProperty("role", QStringLiteral("summary"));
    auto* summaryLayout = new QHBoxLayout(summary);
    summaryLayout->setContentsMargins(14, 10, 14, 10);
    m_summary = makeLabel({}, "hint", summary);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_total = makeLabel({}, "cardTitle", summary);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    summaryLayout->addWidget(m_summary, 1);
    summaryLayout->addWidget(m_total);
    body()->addWidget(summary);

    m_exported = makeLabel({}, "hint", this);
    m_exported->setObjectName(QStringLiteral("exportedNote"));
    m_exported->setWordWrap(true);
    m_exported->hide();
    body()->addWidget(m_exported);

    m_error = addErrorLine();
    m_save = addCancelAndSave(QStringLiteral("注文を登録"));
    connect(m_save, &QPushButton::clicked, this, &OrderFormDialog::save);
    // Closing hides the dialog and keeps the object, which is why opening() has to reset the
    // fields for the next use.
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    opening();
}

// Stores the order and leaves the widgets alone; they follow when opening() next runs. A save
// already under way is unaffected, since it works on its own copy.
void OrderFormDialog::setOrder(std::optional<Order> order) {
    m_order = std::move(order);
}

// Brings a reused dialog back to a known state: messages hidden, old rows dropped, then the fields
// filled for editing or for a new order. The constructor calls it as well, with m_order still
// empty, so the first state is that of a new order.
void OrderFormDialog::opening() {
    m_error->hide();
    m_exported->hide();
    if (m_order)
        showJournalExported(m_context, m_exported, domain::JournalSource::Order, m_order->id);
    // The rows are on their way to deletion, so their pointers must leave m_lines before a setText
    // below triggers updateFigures(), which walks that list.
    for (LineRow& line : m_lines) discard(line.row);
    m_lines.clear();
    const auto setChoice = [](QComboBox* box, const std::string& value) {
        const int index = box->findData(QString::fromStdString(value));
        // findData() gives -1 for a value that is not in the list; max() turns that into 0, so the
        // first entry is selected instead of none.
        box->setCurrentIndex(std::max(0, index));
    };
    if (m_order) {
        setTitle(QStringLiteral("注文 ") + QString::fromStdString(m_order->orderNumber) +
                 QStringLiteral(" を編集"));
        m_save->setText(QStringLiteral("保存"));
        setDateText(m_date, m_order->orderDate);
        m_status->setCurrentIndex(
            std::max(0, m_status->findData(static_cast<int>(m_order->status))));
        setChoice(m_channel, m_order->channel);
        setChoice(m_payment, m_order->paymentMethod);
        m_customer->setText(QString::fromStdString(m_order->customerName));
        // Changing the discount or the shipping fires updateFigures() while m_lines is still
        // empty. Those interim figures are replaced by the call after the lines have been added.
        m_discount->setText(QString::number(m_order->discount));
        m_shipping->setText(QString::number(m_order->shippingIncome));
        m_fee->setText(QString::number(m_order->paymentFee));
        m_memo->setPlainText(QString::fromStdString(m_order->memo));
        for (const OrderItem& item : m_order->items)
            addLine(item.productId, QString::number(item.quantity),
                    QString::number(item.unitPrice));
    } else {
        setTitle(QStringLiteral("＋ 注文を追加"));
        // Not awaited: it runs up to its first suspension and the form goes on filling. The plain
        // title set above stays until the number arrives, or for good if reading it fails.
        showNextNumber();
        m_save->setText(QStringLiteral("注文を登録"));
        setDateText(m_date, domain::todayIso(m_context.clock));
        m_status->setCurrentIndex(m_status->findData(static_cast<int>(OrderStatus::Paid)));
        m_channel->setCurrentIndex(0);
        m_payment->setCurrentIndex(0);
        m_customer->clear();
        m_discount->setText(QStringLiteral("0"));
        m_shipping->setText(QStringLiteral("0"));
        m_fee->setText(QStringLiteral("0"));
        m_memo->clear();
    }
    // Keeps the form at one line or more, also for a stored order without items. removeLine()
    // holds to the same minimum.
    if (m_lines.empty()) addLine(std::nullopt, QStringLiteral("1"), {});
    updateFigures();
    // A filed order says at once why it will not be saved.
    if (const auto refusal = closedBooksRefusal(m_context, {m_order ? m_order->orderDate : ""})) {
        // This is a notice and leaves the save button enabled; save() hides it again before making
        // its own checks.
        m_error->setText(*refusal);
        m_error->show();
    }
}

// Reads the next order number away from the UI and adds it to the title. When the read returns,
// the dialog may be gone or may have been given an order to edit; in both cases the title is left
// alone. The number finally stored comes from createOrderWithNextNumber() in save(), not from this
// title.
QCoro::Task<> OrderFormDialog::showNextNumber() {
    const QPointer<OrderFormDialog> self(this);
    QString refusal;  // why the closed books refuse it
    std::string number;
    try {
        // The lambda holds a reference to the database rather than to the dialog, so the read does
        // not depend on the dialog still existing.
        auto reading = m_context.runOffUi([&db = m_context.db] { return db::nextOrderNumber(db); });
        number = co_await reading;
    } catch (const std::exception& e) {
        // A failed read is logged without telling the user, because the form can be filled in and
        // saved without the preview.
        qWarning("next order number failed: %s", e.what());
        co_return;
    }
    // The number the order will get, so that the owner sees which series it joins.
    if (self && !m_order)
        setTitle(QStringLiteral("＋ 注文を追加（") + QString::fromStdString(number) +
                 QStringLiteral("）"));
}

// Appends one row, fills it, links it into the tab order and connects it. The sequence matters:
// values are set before the signals are connected, and the row joins m_lines after the tab order
// has been set.
void OrderFormDialog::addLine(std::optional<RecordId> productId, const QString& quantity,
                              const QString& unitPrice) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("orderLine"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The initialisers follow the field order of LineRow. The controls are children of row, so
    // discarding the row removes them too.
    LineRow line{row,
                 narrowChoice(QStringLiteral("lineProduct"), row),
                 numberField(quantity, QStringLiteral("lineQuantity"), row),
                 numberField(unitPrice, QStringLiteral("lineUnitPrice"), row),
                 makeLabel({}, nullptr, row),
                 makeButton(QStringLiteral("×"), "ghost", "icon", row)};
    fillProductChoices(line.product, m_context.data.data());
    // The id is wrapped as qlonglong for the lookup in the item data. A product no longer in the
    // list falls back to the first entry.
    if (productId)
        line.product->setCurrentIndex(
            std::max(0, line.product->findData(QVariant::fromValue<qlonglong>(*productId))));
    line.quantity->setFixedWidth(70);
    line.quantity->setPlaceholderText(QStringLiteral("数量"));
    line.unitPrice->setFixedWidth(110);
    line.unitPrice->setPlaceholderText(QStringLiteral("単価"));
    line.subtotal->setObjectName(QStringLiteral("lineSubtotal"));
    line.subtotal->setMinimumWidth(96);
    line.subtotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line.remove->setObjectName(QStringLiteral("lineRemove"));
    layout->addWidget(line.product, 1);
    layout->addWidget(line.quantity);
    layout->addWidget(line.unitPrice);
    layout->addWidget(line.subtotal);
    layout->addWidget(line.remove);
    m_linesLayout->addWidget(row);
    // Tab follows the screen: after the line above (or "明細を追加"), on to the amounts.
    QWidget* before = m_lines.empty() ? static_cast<QWidget*>(m_addLine) : m_lines.back().remove;
    QWidget::setTabOrder(before, line.product);
    QWidget::setTabOrder(line.product, line.quantity);
    QWidget::setTabOrder(line.quantity, line.unitPrice);
    QWidget::setTabOrder(line.unitPrice, line.remove);
    // The last line leads on to the discount field. Each added line moves this link to itself,
    // since the × button above now leads to the new product box.
    QWidget::setTabOrder(line.remove, m_discount);

    QComboBox* product = line.product;
    QLineEdit* price = line.unitPrice;
    // Connected after the stored product was selected above. Connected earlier, that selection
    // would run fillPriceFromProduct() on the price the order was stored with.
    connect(product, &QComboBox::currentIndexChanged, this, [this, product, price] {
        const auto id = chosenProduct(product);
        if (id) fillPriceFromProduct(price, findProduct(m_context.data.data(), *id));
        updateFigures();
    });
    connect(line.quantity, &QLineEdit::textChanged, this, &OrderFormDialog::updateFigures);
    connect(line.unitPrice, &QLineEdit::textChanged, this, &OrderFormDialog::updateFigures);
    // Captures the row pointer and not a position, because positions shift when an earlier line is
    // removed.
    connect(line.remove, &QPushButton::clicked, this, [this, row] { removeLine(row); });
    // Added this late on purpose: the tab order code above reads m_lines.back() as the previous
    // line.
    m_lines.push_back(line);
    updateFigures();
}

void OrderFormDialog::removeLine(QWidget* row) {
    // The last line cannot be removed. updateFigures() also disables its × button, and this check
    // holds the rule whatever the caller.
    if (m_lines.size() <= 1) return;
    // The entry goes before the widget is discarded, so updateFigures() below does not meet a row
    // that is being deleted.
    std::erase_if(m_lines, [row](const LineRow& l) { return l.row == row; });
    discard(row);
    updateFigures();
}

// Returns the texts as typed, in screen order, including lines without a product; leaving those
// out is the task of keptOrderLines().
std::vector<OrderLineText> OrderFormDialog::lineTexts() const {
    std::vector<OrderLineText> texts;
    for (const LineRow& line : m_lines)
        texts.push_back(
            {chosenProduct(line.product), line.quantity->text(), line.unitPrice->text()});
    return texts;
}

// Recomputes the amounts from the current texts, with no stored running total that could drift. It
// runs on edits and whenever a line is added or removed.
void OrderFormDialog::updateFigures() {
    for (const LineRow& line : m_lines) {
        // A line without a product is not stored: it says so instead of showing an amount
        // that the total leaves out.
        const auto amount = domain::checkedMultiply(fieldWhole(line.quantity->text()),
                                                    fieldWhole(line.unitPrice->text()));
        // With no product, 2 × 500 gives 1000 and the notice appears, while 0 × 500 gives 0 and
        // shows a zero amount. A product of numbers that has no result counts as 1 here, so it
        // also brings the notice; once a product is chosen it shows a dash.
        const bool unstored = !chosenProduct(line.product) && amount.value_or(1) != 0;
        line.subtotal->setText(unstored ? QStringLiteral("商品を選んでください")
                               : amount ? yen(*amount)
                                        : QStringLiteral("—"));
        line.subtotal->setProperty("role", unstored ? QStringLiteral("error") : QString());
        // Qt does not apply style rules again when a dynamic property changes, so without unpolish
        // and polish the label would keep its previous look.
        line.subtotal->style()->unpolish(line.subtotal);
        line.subtotal->style()->polish(line.subtotal);
        line.remove->setEnabled(m_lines.size() > 1);
    }
    // Only the lines that will be stored count, so the total is the stored order's.
    const SaleFigures f = orderFormFigures(lineTexts(), m_discount->text(), m_shipping->text());
    // Spells out the parts beside the total: two pieces at 500 with 100 off and 300 shipping read
    // as 1000 − 100 + 300, in yen.
    m_summary->setText(QStringLiteral("商品売上 ") + yen(f.goods) + QStringLiteral(" − 値引 ") +
                       yen(fieldWhole(m_discount->text())) + QStringLiteral(" + 送料 ") +
                       yen(fieldWhole(m_shipping->text())));
    m_total->setText(QStringLiteral("合計 ") + yen(f.total));
}

QCoro::Task<> OrderFormDialog::save() {
    // The button is disabled while a write is pending, so this stops a second call from storing
    // the same order twice.
    if (!m_save->isEnabled()) co_return;
    m_error->hide();
    // One snapshot of the lines serves both the stored items and the total in the message.
    const std::vector<OrderLineText> texts = lineTexts();
    const auto showError = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    if (const auto problem = dateProblem(m_date, QStringLiteral("注文日")))
        co_return showError(*problem);
    // Lines without a product are checked too, so a bad number in one blocks the save even though
    // the line itself might be left out.
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const LineRow& line = m_lines[i];
        // Numbered from 1 as on the screen: index 0 gives 明細1の, followed by the field name.
        const QString name = QStringLiteral("明細%1の").arg(i + 1);
        if (const auto problem = firstNumberProblem({
                {line.quantity, name + QStringLiteral("数量"), 0, domain::MAX_QUANTITY},
                {line.unitPrice, name + QStringLiteral("単価"), 0, domain::MAX_YEN},
            }))
            co_return showError(*problem);
        // Looks at quantity and price together, after each has passed its own range check.
        if (const auto problem = lineAmountProblem(fieldWhole(line.quantity->text()),
                                                   fieldWhole(line.unitPrice->text()), name))
            co_return showError(*problem);
    }
    if (const auto problem = firstNumberProblem({
            {m_discount, QStringLiteral("値引"), 0, domain::MAX_YEN},
            {m_shipping, QStringLiteral("送料収入"), 0, domain::MAX_YEN},
            {m_fee, QStringLiteral("決済手数料"), 0, domain::MAX_YEN},
        }))
        co_return showError(*problem);
    const auto items = keptOrderLines(texts);
    if (items.empty()) co_return showError(QStringLiteral("商品明細を1行以上入力してください"));
    // The checks that can return early lie above this line. From here the button stays disabled
    // until the end of the method, which must enable it again.
    m_save->setEnabled(false);
    const QString idleText = m_save->text();
    m_save->setText(QStringLiteral("保存中…"));

    OrderInput input;
    input.orderDate = dateText(m_date);
    input.status = static_cast<OrderStatus>(m_status->currentData().toInt());
    input.channel = m_channel->currentText().toStdString();
    input.paymentMethod = m_payment->currentText().toStdString();
    input.customerName = m_customer->text().trimmed().toStdString();
    input.shippingIncome = fieldWhole(m_shipping->text());
    input.discount = fieldWhole(m_discount->text());
    input.paymentFee = fieldWhole(m_fee->text());
    input.memo = m_memo->toPlainText().toStdString();
    input.items = items;
    // Worked out before the await, because the fields may have changed or gone by the time the
    // message is shown.
    const Yen total = orderFormFigures(texts, m_discount->text(), m_shipping->text()).total;

    const QPointer<OrderFormDialog> self(this);
    QString refusal;  // why the closed books refuse it
    // Taken as locals because m_context is reached through the dialog, which may no longer exist
    // after the await.
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // A copy, so a setOrder() call during the write cannot change which order this save is about.
    const std::optional<Order> editing = m_order;
    bool saved = false;
    RecordId savedId = editing ? editing->id : 0;
    try {
        if (editing) {
            // An edited order keeps its number; a new one gets its number from
            // createOrderWithNextNumber().
            input.orderNumber = editing->orderNumber;
            // The task is named before it is awaited, and the lambda owns copies of the id and the
            // input.
            auto saving =
                context.write([&db, id = editing->id, input] { db::updateOrder(db, id, input); });
            co_await saving;
            context.showToast(QStringLiteral("success"), QStringLiteral("注文を更新しました"),
                              QString::fromStdString(input.orderNumber));
        } else {
            auto saving =
                context.write([&db, input] { return db::createOrderWithNextNumber(db, input); });
            const db::CreatedOrder created = co_await saving;
            savedId = created.id;
            context.showToast(
                QStringLiteral("success"), QStringLiteral("注文を登録しました"),
                QString::fromStdString(created.orderNumber) + QStringLiteral(" ・ ") + yen(total));
        }
        // Set before the refresh: if refreshing throws, the order is still treated as saved and
        // the user is not asked to save it again.
        saved = true;
        context.data.refreshOrders({savedId});
    } catch (const db::ClosedBooksError& e) {
        // The text of this exception is shown to the user, whereas other failures are logged and
        // replaced by a general message.
        refusal = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        qWarning("order save failed %s", e.what());
    }
    // Members are off limits once the dialog is gone. The message and the refresh above have
    // already been handled through the local context.
    if (!self) co_return;
    if (saved) {
        Q_EMIT closeRequested();
    } else {
        m_error->setText(refusal.isEmpty() ? QStringLiteral("注文の保存に失敗しました") : refusal);
        m_error->show();
    }
    // Reached after success as well as failure, since the hidden dialog will be opened again.
    m_save->setEnabled(true);
    m_save->setText(idleText);
}

}  // namespace korvela::screens
