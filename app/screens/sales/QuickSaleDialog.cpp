/*
 * Runs the short form that records a sale of one product as a paid order. The field texts are the
 * source of the figures: updateFigures() shows them live, and save() checks and recomputes them
 * before writing. The product list follows the data store through its changed signal. The dialog
 * is hidden and reused, so opening() restores defaults and resetAfterSave() clears what a finished
 * sale leaves behind. Since save() is a coroutine, it touches the dialog after the write only if a
 * QPointer shows that it still exists.
 */
#include "QuickSaleDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppContext.h"
#include "ClosedBooks.h"
#include "CostModel.h"
#include "DateField.h"
#include "FormFields.h"
#include "Format.h"
#include "Repositories.h"
#include "SalesForms.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::Field;
using shell::makeButton;
using shell::makeLabel;

// Creates the fields first, connects them next, and calls fillProducts() and opening() last,
// because both work on those fields.
QuickSaleDialog::QuickSaleDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("売上を追加"),
            QStringLiteral("商品・数量・単価から売上金額を自動計算して登録します。"), false,
            parent),
      m_context(context) {
    m_date = dateField(QStringLiteral("dateInput"), this);
    m_channel = choiceField(qTexts(domain::ORDER_CHANNELS), QStringLiteral("channelSelect"), this);
    m_payment =
        choiceField(qTexts(domain::ORDER_PAYMENT_METHODS), QStringLiteral("paymentSelect"), this);
    m_product = narrowChoice(QStringLiteral("productSelect"), this);
    m_quantity = numberField(QStringLiteral("1"), QStringLiteral("quantityInput"), this);
    m_unitPrice = numberField({}, QStringLiteral("unitPriceInput"), this);
    m_discount = numberField(QStringLiteral("0"), QStringLiteral("discountInput"), this);
    m_shipping = numberField(QStringLiteral("0"), QStringLiteral("shippingInput"), this);
    m_fee = numberField(QStringLiteral("0"), QStringLiteral("feeInput"), this);
    m_customer = textField(QStringLiteral("customerInput"), QStringLiteral("山田 太郎"), this);
    m_memo = textField(QStringLiteral("memoInput"), {}, this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    grid->addWidget(new Field(QStringLiteral("日付"), m_date), 0, 0);
    grid->addWidget(new Field(QStringLiteral("販売チャネル"), m_channel), 0, 1);
    grid->addWidget(new Field(QStringLiteral("支払方法"), m_payment), 0, 2);
    grid->addWidget(new Field(QStringLiteral("商品"), m_product), 1, 0, 1, 3);
    grid->addWidget(new Field(QStringLiteral("数量"), m_quantity), 2, 0);
    grid->addWidget(new Field(QStringLiteral("単価 (円)"), m_unitPrice), 2, 1, 1, 2);
    grid->addWidget(new Field(QStringLiteral("値引 (円)"), m_discount), 3, 0);
    grid->addWidget(new Field(QStringLiteral("送料収入 (円)"), m_shipping), 3, 1);
    grid->addWidget(new Field(QStringLiteral("決済手数料 (円)"), m_fee), 3, 2);
    grid->addWidget(new Field(QStringLiteral("顧客名 (任意)"), m_customer), 4, 0, 1, 3);
    grid->addWidget(new Field(QStringLiteral("メモ"), m_memo), 5, 0, 1, 3);
    body()->addLayout(grid);

    auto* summary = new QFrame(this);
    summary->setProperty("role", QStringLiteral("summary"));
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(14, 10, 14, 10);
    summaryLayout->setSpacing(2);
    summaryLayout->addWidget(
        makeLabel(QStringLiteral("売上金額（自動計算）"), "statLabel", summary));
    m_total = makeLabel({}, "statValue", summary);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    summaryLayout->addWidget(m_total);
    m_breakdown = makeLabel({}, "hint", summary);
    m_breakdown->setObjectName(QStringLiteral("breakdownLabel"));
    summaryLayout->addWidget(m_breakdown);
    body()->addWidget(summary);

    m_error = addErrorLine();
    keepInSightOnError(summary);
    m_save = addCancelAndSave(QStringLiteral("売上を登録"));
    connect(m_save, &QPushButton::clicked, this, &QuickSaleDialog::save);
    connect(this, &Modal::closeRequested, this, &QWidget::hide);

    // The fee is left out because quickSaleFigures() does not take it, so editing it cannot change
    // the total.
    for (QLineEdit* field : {m_quantity, m_unitPrice, m_discount, m_shipping})
        connect(field, &QLineEdit::textChanged, this, &QuickSaleDialog::updateFigures);
    connect(m_product, &QComboBox::currentIndexChanged, this, &QuickSaleDialog::productChosen);
    connect(&m_context.data, &shell::DataStore::changed, this, &QuickSaleDialog::fillProducts);
    fillProducts();
    opening();
}

void QuickSaleDialog::fillProducts() {
    // With the list filled at version 7, a call at version 7 returns here and one at version 8
    // refills. The count check lets the first fill through even if the two version numbers happen
    // to match.
    if (m_context.data.version() == m_productsVersion && m_product->count() > 0) return;
    m_productsVersion = m_context.data.version();
    fillProductChoices(m_product, m_context.data.data());
}

// Resets the date, channel, quantity, amounts and memo. Product, unit price, payment method and
// customer stay as they were, so an entry closed without saving keeps them.
void QuickSaleDialog::opening() {
    m_error->hide();
    setDateText(m_date, domain::todayIso(m_context.clock));
    m_channel->setCurrentIndex(0);
    m_quantity->setText(QStringLiteral("1"));
    m_discount->setText(QStringLiteral("0"));
    m_shipping->setText(QStringLiteral("0"));
    m_fee->setText(QStringLiteral("0"));
    m_memo->clear();
    fillProducts();
    updateFigures();
}

// Offers the chosen product's price. If the entry stands for no product, the price field is left
// alone.
void QuickSaleDialog::productChosen() {
    const auto id = chosenProduct(m_product);
    if (id) fillPriceFromProduct(m_unitPrice, findProduct(m_context.data.data(), *id));
}

// Uses the same quickSaleFigures() as save(), so the amount on screen and the one in the success
// message come from one calculation.
void QuickSaleDialog::updateFigures() {
    const auto f = quickSaleFigures(m_quantity->text(), m_unitPrice->text(), m_discount->text(),
                                    m_shipping->text());
    m_total->setText(yen(f.total));
    m_breakdown->setText(QStringLiteral("数量×単価 ") + yen(f.goods) + QStringLiteral(" − 値引 ") +
                         yen(fieldWhole(m_discount->text())) + QStringLiteral(" + 送料 ") +
                         yen(fieldWhole(m_shipping->text())));
}

QCoro::Task<> QuickSaleDialog::save() {
    // Stops a second call while a write is pending, which would otherwise record the sale twice.
    if (!m_save->isEnabled()) co_return;
    m_error->hide();
    const auto showError = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    if (const auto problem = dateProblem(m_date, QStringLiteral("日付")))
        co_return showError(*problem);
    const auto product = chosenProduct(m_product);
    if (!product) co_return showError(QStringLiteral("商品を選択してください"));
    // Quantity starts at 1 here, since the sale has this single line; the money fields may be 0.
    if (const auto problem = firstNumberProblem({
            {m_quantity, QStringLiteral("数量"), 1, domain::MAX_QUANTITY},
            {m_unitPrice, QStringLiteral("単価"), 0, domain::MAX_YEN},
            {m_discount, QStringLiteral("値引"), 0, domain::MAX_YEN},
            {m_shipping, QStringLiteral("送料収入"), 0, domain::MAX_YEN},
            {m_fee, QStringLiteral("決済手数料"), 0, domain::MAX_YEN},
        }))
        co_return showError(*problem);
    if (const auto problem =
            lineAmountProblem(fieldWhole(m_quantity->text()), fieldWhole(m_unitPrice->text())))
        co_return showError(*problem);
    const auto f = quickSaleFigures(m_quantity->text(), m_unitPrice->text(), m_discount->text(),
                                    m_shipping->text());
    // A price of 0 passes the range check above, but 3 × 0 gives goods of 0, and such a sale is
    // refused here.
    if (f.goods <= 0)
        co_return showError(QStringLiteral("売上金額が0円です。数量と単価を確認してください"));

    // No check returns early after this point, so the button is sure to be enabled again while the
    // dialog exists.
    m_save->setEnabled(false);
    m_save->setText(QStringLiteral("登録中…"));
    OrderInput order;
    order.orderDate = dateText(m_date);
    order.status = OrderStatus::Paid;
    order.channel = m_channel->currentText().toStdString();
    order.paymentMethod = m_payment->currentText().toStdString();
    order.customerName = m_customer->text().trimmed().toStdString();
    order.shippingIncome = fieldWhole(m_shipping->text());
    order.discount = fieldWhole(m_discount->text());
    order.paymentFee = fieldWhole(m_fee->text());
    order.memo = m_memo->text().toStdString();
    // Takes quantity and price from the figures just checked instead of reading the fields again.
    order.items = {{*product, "", f.quantity, f.unitPrice}};

    const QPointer<QuickSaleDialog> self(this);
    QString refusal;  // why the closed books refuse it
    // Local references, because m_context belongs to the dialog and the code after the await may
    // outlive it.
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // Doubles as the success flag: it stays empty unless the write returned an order.
    std::optional<db::CreatedOrder> created;
    try {
        // Started before the await: GCC 12 mishandles captured copies inside co_await.
        auto saving =
            context.write([&db, order] { return db::createOrderWithNextNumber(db, order); });
        created = co_await saving;
    } catch (const db::ClosedBooksError& e) {
        // The reason given by the closed books is kept for the user; other errors are logged and
        // get the general text below.
        refusal = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        qWarning("sale save failed %s", e.what());
    }
    if (created) {
        // Runs before the check on self, so the stored sale reaches the data store and is
        // announced even if the dialog has been destroyed.
        context.data.refreshOrders({created->id});
        context.showToast(
            QStringLiteral("success"), QStringLiteral("売上を登録しました"),
            QString::fromStdString(created->orderNumber) + QStringLiteral(" ・ ") + yen(f.total));
    }
    if (!self) co_return;
    if (created) {
        Q_EMIT closeRequested();
        // Clears the form after a success alone; after a failure the typed values remain for
        // another try.
        resetAfterSave();
    } else {
        // showError uses the dialog's members, so it may be called here only because self was
        // checked above.
        showError(refusal.isEmpty() ? QStringLiteral("売上の登録に失敗しました") : refusal);
    }
    m_save->setEnabled(true);
    m_save->setText(QStringLiteral("売上を登録"));
}

// Prepares the form for the next sale. Channel and payment method are not touched here.
void QuickSaleDialog::resetAfterSave() {
    setDateText(m_date, domain::todayIso(m_context.clock));
    m_customer->clear();
    // Must come before the price is cleared: changing the index fires productChosen(), which could
    // fill the price again.
    m_product->setCurrentIndex(0);
    m_unitPrice->clear();
    m_memo->clear();
    m_quantity->setText(QStringLiteral("1"));
    m_discount->setText(QStringLiteral("0"));
    m_shipping->setText(QStringLiteral("0"));
    m_fee->setText(QStringLiteral("0"));
}

}  // namespace korvela::screens
