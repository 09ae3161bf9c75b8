/*
 * Fills, checks and saves the form for one expense, new or existing. setExpense loads the choices
 * and then the values; m_expense remembers which record is being edited, and empty means a new
 * one. Signals from the fields keep the dependent parts in step: the category decides whether a
 * lot can be chosen, the lot picks its product, and the common-expense switch and method decide
 * which allocation fields show. save reads the fields as text, has checkExpenseForm judge them,
 * and only then converts them for a create or a patch. The receipt is picked separately, and just
 * its path waits here until the save.
 */
#include "ExpenseFormDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Allocation.h"
#include "AppContext.h"
#include "Attachments.h"
#include "CostModel.h"
#include "DateField.h"
#include "ExpenseFigures.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "JournalExportDialog.h"
#include "Repositories.h"
#include "Widgets.h"
#include "YearEnd.h"

namespace korvela::screens {

using shell::Field;
using shell::makeLabel;

// Creates the widgets, then connects them, then fills them through setExpense. That last call
// reaches nearly every member, so it has to stay at the end.
ExpenseFormDialog::ExpenseFormDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("＋ 経費追加"),
            QStringLiteral("固定費・変動費、共通経費（按分）もここで登録できます。"), true, parent),
      m_context(context) {
    setObjectName(QStringLiteral("expenseForm"));
    m_date = dateField(QStringLiteral("dateInput"), this);
    m_amount = signedNumberField(QStringLiteral("amountInput"), QStringLiteral("12000"), this);
    m_category = narrowChoice(QStringLiteral("categorySelect"), this);
    m_payee = textField(QStringLiteral("payeeInput"), QStringLiteral("Shopify など"), this);
    m_payment =
        choiceField(qTexts(domain::ORDER_PAYMENT_METHODS), QStringLiteral("paymentSelect"), this);
    m_product = narrowChoice(QStringLiteral("productSelect"), this);
    m_lot = narrowChoice(QStringLiteral("lotSelect"), this, 24);
    m_memo = multiLineField(QStringLiteral("memoInput"), 2, this);
    m_memo->setPlaceholderText(QStringLiteral("用途や備考"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(new Field(QStringLiteral("日付"), m_date), 0, 0);
    grid->addWidget(new Field(QStringLiteral("金額 (円)"), m_amount), 0, 1);
    grid->addWidget(new Field(QStringLiteral("経費カテゴリー"), m_category), 1, 0);
    grid->addWidget(new Field(QStringLiteral("支払先"), m_payee), 1, 1);
    grid->addWidget(new Field(QStringLiteral("支払方法"), m_payment), 2, 0);
    grid->addWidget(new Field(QStringLiteral("関連商品 (任意)"), m_product), 2, 1);
    // The row wraps the lot field with its caption and hint, so updateLot can hide them together,
    // and save can tell from it whether the lot counts.
    m_lotRow =
        new Field(QStringLiteral("支払うロット (任意)"), m_lot,
                  QStringLiteral("ロットの原価が仕入になり、この支払いは二重に数えません"), this);
    grid->addWidget(m_lotRow, 3, 0, 1, 2);
    body()->addLayout(grid);

    // The common-expense switch, its method and the manual ratios.
    auto* common = new QFrame(this);
    common->setProperty("role", QStringLiteral("summary"));
    auto* commonLayout = new QVBoxLayout(common);
    commonLayout->setContentsMargins(14, 12, 14, 12);
    commonLayout->setSpacing(8);
    auto* switchRow = new QHBoxLayout;
    m_common = new shell::Switch(common);
    m_common->setObjectName(QStringLiteral("commonSwitch"));
    m_common->setAccessibleName(QStringLiteral("共通経費"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(QStringLiteral("共通経費として登録"), "cardTitle", common));
    QLabel* explain =
        makeLabel(QStringLiteral("広告費・Shopify利用料など、単一の商品に紐付けられない経費。"
                                 "商品別利益に按分されます。"),
                  "hint", common);
    explain->setWordWrap(true);
    texts->addWidget(explain);
    switchRow->addLayout(texts, 1);
    switchRow->addWidget(m_common, 0, Qt::AlignTop);
    commonLayout->addLayout(switchRow);
    m_method = new QComboBox(common);
    m_method->setObjectName(QStringLiteral("methodSelect"));
    // The enum value is stored as item data; updateCommon, setExpense and save read or look up
    // that value, so the order of the labels is free to change.
    for (const auto& [method, label] : domain::ALLOCATION_METHOD_LABELS)
        m_method->addItem(qText(label), static_cast<int>(method));
    m_methodRow = new Field(QStringLiteral("按分方法"), m_method, {}, common);
    commonLayout->addWidget(m_methodRow);
    m_ratiosBox = new QWidget(common);
    m_ratiosBox->setObjectName(QStringLiteral("ratiosBox"));
    auto* ratiosLayout = new QVBoxLayout(m_ratiosBox);
    ratiosLayout->setContentsMargins(0, 0, 0, 0);
    ratiosLayout->setSpacing(6);
    ratiosLayout->addWidget(makeLabel(QStringLiteral("商品ごとの比率（%・合計100に自動補正）"),
                                      "fieldLabel", m_ratiosBox));
    // A long product list gets a filter; ratios of hidden rows are kept.
    m_ratioFilter =
        textField(QStringLiteral("ratioFilter"), QStringLiteral("商品名で絞り込み"), m_ratiosBox);
    m_ratioFilter->setClearButtonEnabled(true);
    ratiosLayout->addWidget(m_ratioFilter);
    m_ratioRows = new QVBoxLayout;
    m_ratioRows->setSpacing(4);
    ratiosLayout->addLayout(m_ratioRows);
    // Matches without regard to case. The name comes from a property that fillRatios sets on the
    // row, because the label in the row may show it shortened.
    connect(m_ratioFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString needle = text.trimmed().toLower();
        for (int i = 0; i < m_ratioRows->count(); ++i) {
            QWidget* row = m_ratioRows->itemAt(i)->widget();
            const QString name = row->property("productName").toString().toLower();
            row->setVisible(needle.isEmpty() || name.contains(needle));
        }
    });
    commonLayout->addWidget(m_ratiosBox);
    body()->addWidget(common);

    m_receiptName = makeLabel({}, "hint", this);
    m_receiptName->setObjectName(QStringLiteral("receiptName"));
    m_receiptButton = shell::makeButton(QStringLiteral("領収書を添付"), "outline", "small", this);
    m_receiptButton->setObjectName(QStringLiteral("receiptButton"));
    auto* receiptRow = new QWidget(this);
    auto* receiptLayout = new QHBoxLayout(receiptRow);
    receiptLayout->setContentsMargins(0, 0, 0, 0);
    receiptLayout->addWidget(m_receiptButton);
    receiptLayout->addWidget(m_receiptName, 1);
    body()->addWidget(new Field(QStringLiteral("領収書 (任意)"), receiptRow));
    body()->addWidget(new Field(QStringLiteral("メモ"), m_memo));

    m_exported = makeLabel({}, "hint", this);
    m_exported->setObjectName(QStringLiteral("exportedNote"));
    m_exported->setWordWrap(true);
    m_exported->hide();
    body()->addWidget(m_exported);
    m_foot = makeLabel({}, "hint", this);
    m_foot->setObjectName(QStringLiteral("expenseFoot"));
    body()->addWidget(m_foot);
    m_error = addErrorLine();
    m_save = addCancelAndSave(QStringLiteral("経費を登録"));
    // The date already holds today for a new expense, so typing starts at the amount.
    setInitialFocus(m_amount);

    connect(m_save, &QPushButton::clicked, this, &ExpenseFormDialog::save);
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    // The switch, the method and the amount share one slot, as the foot line is put together from
    // all three.
    connect(m_common, &QCheckBox::toggled, this, &ExpenseFormDialog::updateCommon);
    connect(m_method, &QComboBox::currentIndexChanged, this, &ExpenseFormDialog::updateCommon);
    connect(m_amount, &QLineEdit::textChanged, this, &ExpenseFormDialog::updateCommon);
    connect(m_receiptButton, &QPushButton::clicked, this, [this] { chooseReceipt(); });
    // Refilling the combo box raises this signal as well, so updateLot has to cope with a moment
    // when nothing is selected.
    connect(m_category, &QComboBox::currentIndexChanged, this, &ExpenseFormDialog::updateLot);
    // A lot belongs to one product: the payment is that product's too.
    connect(m_lot, &QComboBox::currentIndexChanged, this, [this] {
        // The product id sits in a second data role beside the lot id. The row for no lot carries
        // none, so choosing it leaves the product as it was.
        const QVariant product = m_lot->currentData(Qt::UserRole + 1);
        if (product.isValid())
            m_product->setCurrentIndex(std::max(0, m_product->findData(product)));
    });
    setExpense(std::nullopt);
}

// Reloads the three lists from the store, so categories, products and lots added since the last
// opening appear. Clearing loses the selections, and the caller must set them again afterwards.
void ExpenseFormDialog::fillChoices() {
    const domain::DataSnapshot& data = m_context.data.data();
    m_category->clear();
    for (const ExpenseCategory& c : data.categories)
        addChoice(m_category,
                  qText(c.name) + QStringLiteral("（") +
                      qText(domain::labelOf(domain::CATEGORY_KIND_LABELS, c.kind)) +
                      QStringLiteral("）"),
                  QVariant::fromValue<qlonglong>(c.id));
    m_product->clear();
    // An invalid QVariant stands for no product; save tests isValid before it reads an id. The lot
    // list starts the same way, which is why updateLot can take an index above 0 as a chosen lot.
    m_product->addItem(QStringLiteral("なし"), QVariant());
    for (const Product& p : data.products)
        addChoice(m_product, qText(p.name), QVariant::fromValue<qlonglong>(p.id));
    m_lot->clear();
    m_lot->addItem(QStringLiteral("なし"), QVariant());
    for (const domain::LotChoice& lot : domain::lotChoices(data, m_context.clock)) {
        addChoice(m_lot, qText(lot.label), QVariant::fromValue<qlonglong>(lot.lotId));
        // Read back by the handler that moves the product along with the lot.
        m_lot->setItemData(m_lot->count() - 1, QVariant::fromValue<qlonglong>(lot.productId),
                           Qt::UserRole + 1);
    }
}

// Looks the category up by id in the store, because the text in the combo box also carries the
// kind in brackets and would not match a plain category name.
void ExpenseFormDialog::updateLot() {
    const domain::DataSnapshot& data = m_context.data.data();
    const QVariant category = m_category->currentData();
    // Stays empty when no category is selected or its id is not in the store; the row then shows
    // just for a lot already chosen.
    std::optional<std::string> name;
    for (const ExpenseCategory& c : data.categories)
        if (category.isValid() && c.id == category.toLongLong()) name = c.name;
    // Offered where a lot's cost is paid; a link already made stays in view.
    m_lotRow->setVisible((name && domain::paysForProduction(*name)) || m_lot->currentIndex() > 0);
}

// Rebuilds one row per product and fills in the given ratios. m_ratios maps product id to field
// and is what save reads, so it must be renewed together with the rows.
void ExpenseFormDialog::fillRatios(const AllocationRatios& ratios) {
    while (QLayoutItem* item = m_ratioRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The entries point to fields deleted in the loop above.
    m_ratios.clear();
    for (const Product& p : m_context.data.data().products) {
        auto* row = new QWidget(m_ratiosBox);
        row->setProperty("productName", qText(p.name));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new shell::ElidedLabel(qText(p.name), row), 1);
        QLineEdit* field = signedNumberField(QStringLiteral("ratio_") + QString::number(p.id),
                                             QStringLiteral("0"), row);
        field->setMaximumWidth(90);
        // The ratios are keyed by the product id as text: product 7 is looked up as "7". A product
        // without an entry keeps an empty field, with 0 as its placeholder.
        const auto found = ratios.find(std::to_string(p.id));
        if (found != ratios.end()) field->setText(QString::number(found->second));
        layout->addWidget(field);
        layout->addWidget(makeLabel(QStringLiteral("%"), "hint", row));
        m_ratioRows->addWidget(row);
        m_ratios[p.id] = field;
    }
    // The new rows start unfiltered, so an old search text must not remain above them.
    m_ratioFilter->clear();
    // Ten products show no filter, eleven do.
    m_ratioFilter->setVisible(m_ratios.size() > 10);
    // Rows made after the form: Tab goes method → ratios in screen order → receipt.
    setTabOrder(m_method, m_ratioFilter);
    // Each field is chained to the one before it. With no products the filter itself leads on to
    // the receipt button.
    QWidget* previous = m_ratioFilter;
    for (int i = 0; i < m_ratioRows->count(); ++i)
        if (auto* field = m_ratioRows->itemAt(i)->widget()->findChild<QLineEdit*>()) {
            setTabOrder(previous, field);
            previous = field;
        }
    setTabOrder(previous, m_receiptButton);
}

// Loads a record, or the defaults for a new one. The order matters: the lists are filled before
// anything is selected in them, the lot is set before the product, and the two update calls come
// after the values they look at.
void ExpenseFormDialog::setExpense(std::optional<Expense> expense) {
    m_expense = std::move(expense);
    fillChoices();
    // A default Expense stands in for a new one, so the lines below need a special case just where
    // the form's default differs from an empty record.
    const Expense e = m_expense.value_or(Expense{});
    setTitle(m_expense ? QStringLiteral("経費を編集") : QStringLiteral("＋ 経費追加"));
    m_save->setText(m_expense ? QStringLiteral("保存") : QStringLiteral("経費を登録"));
    setDateText(m_date, m_expense ? e.expenseDate : domain::todayIso(m_context.clock));
    m_amount->setText(m_expense ? QString::number(e.amount) : QString());
    if (m_expense) {
        // An uncategorised expense starts with no category.
        m_category->setCurrentIndex(
            e.categoryId ? m_category->findData(QVariant::fromValue<qlonglong>(*e.categoryId))
                         : -1);
    } else {
        // A new expense takes the first category, or none while there are no categories.
        m_category->setCurrentIndex(m_category->count() > 0 ? 0 : -1);
    }
    m_payee->setText(qText(e.payee));
    // A stored expense with an empty method also shows credit card.
    const QString method =
        e.paymentMethod.empty() ? QStringLiteral("クレジットカード") : qText(e.paymentMethod);
    // A stored method that is not on the list is added to it, since it could not be selected
    // otherwise.
    if (m_payment->findData(method) < 0) m_payment->addItem(method, method);
    m_payment->setCurrentIndex(m_payment->findData(method));
    // A lot not offered (its product archived) keeps its link all the same.
    if (e.batchId && m_lot->findData(QVariant::fromValue<qlonglong>(*e.batchId)) < 0)
        m_lot->addItem(QStringLiteral("いまのロット（一覧にない商品）"),
                       QVariant::fromValue<qlonglong>(*e.batchId));
    // Changing this index runs the handler that sets the lot's product.
    m_lot->setCurrentIndex(
        e.batchId ? std::max(0, m_lot->findData(QVariant::fromValue<qlonglong>(*e.batchId))) : 0);
    // Comes after the lot so that the product saved with the expense wins over the one the lot's
    // handler has just picked.
    m_product->setCurrentIndex(
        e.productId ? std::max(0, m_product->findData(QVariant::fromValue<qlonglong>(*e.productId)))
                    : 0);
    // Called directly because a combo box gives no signal when its index stays the same. It must
    // follow the lot selection, which can keep the row in view by itself.
    updateLot();
    m_common->setChecked(e.isCommon);
    // A new expense is set to be shared out by revenue, even while the common switch is off.
    const AllocationMethod allocation = m_expense ? e.allocationMethod : AllocationMethod::Revenue;
    m_method->setCurrentIndex(m_method->findData(static_cast<int>(allocation)));
    fillRatios(e.allocationRatios);
    m_receiptPath = qText(e.receiptPath);
    m_receiptName->setText(QFileInfo(m_receiptPath).fileName());
    m_receiptButton->setText(m_receiptPath.isEmpty() ? QStringLiteral("領収書を添付")
                                                     : QStringLiteral("領収書を変更"));
    m_memo->setPlainText(qText(e.memo));
    m_error->hide();
    // Setting a field to the value it already has gives no signal, so the visibility and the foot
    // line are brought up to date here.
    updateCommon();
    m_exported->hide();
    if (m_expense) showJournalExported(m_context, m_exported, domain::JournalSource::Expense, e.id);
}

// Runs on opening. An existing expense keeps what setExpense loaded; this step renews just a new
// one, which also moves its date to today.
void ExpenseFormDialog::opening() {
    // A form for a new expense starts from the defaults every time it opens.
    if (!m_expense) setExpense(std::nullopt);
    m_error->hide();
    // A filed expense says at once why it will not be saved.
    if (const auto refusal =
            closedBooksRefusal(m_context, {m_expense ? m_expense->expenseDate : ""})) {
        // Shown as a notice on opening; the fields stay as they were filled.
        m_error->setText(*refusal);
        m_error->show();
    }
}

// Shows what the current switch and method call for. Hiding a part does not clear it, so turning
// the switch off and on again brings back the same ratios. The foot gives the amount, followed by
// the method's label for a common expense.
void ExpenseFormDialog::updateCommon() {
    const bool common = m_common->isChecked();
    const auto method = static_cast<AllocationMethod>(m_method->currentData().toInt());
    m_methodRow->setVisible(common);
    m_ratiosBox->setVisible(common && method == AllocationMethod::Manual);
    QString foot = QStringLiteral("金額: ") + yen(fieldWhole(m_amount->text()));
    if (common) foot += QStringLiteral(" ・ ") + m_method->currentText();
    m_foot->setText(foot);
}

// Lets the user pick a file and notes where it was stored. The expense record itself changes when
// the form is saved, not here.
QCoro::Task<> ExpenseFormDialog::chooseReceipt() {
    const QPointer<ExpenseFormDialog> self(this);
    // Keeps a second file choice from starting while this one is open.
    m_receiptButton->setEnabled(false);
    auto choosing =
        shell::attachFile(m_context, {"画像・PDF",
                                      {"png", "jpg", "jpeg", "pdf", "webp"},
                                      "receipts",
                                      "receipt",
                                      true,
                                      QStringLiteral("領収書の読み込みに失敗しました")});
    const auto stored = co_await choosing;
    // The dialog may have been destroyed during the wait, and the lines below use its members.
    if (!self) co_return;
    // Comes before the test of the result, so the button works again after a choice that gave no
    // file too.
    m_receiptButton->setEnabled(true);
    // Without a result the receipt chosen earlier stays in place.
    if (!stored) co_return;
    m_receiptPath = QString::fromStdString(*stored);
    m_receiptName->setText(QFileInfo(m_receiptPath).fileName());
    m_receiptButton->setText(QStringLiteral("領収書を変更"));
}

// Goes from text to checked values to the database job, and stops with a message in the error line
// at the first problem.
QCoro::Task<> ExpenseFormDialog::save() {
    if (!m_save->isEnabled()) co_return;
    m_error->hide();
    // The date field is asked first, because the text taken from it below goes into the record as
    // it is.
    if (const auto problem = dateProblem(m_date, QStringLiteral("日付"))) {
        m_error->setText(*problem);
        m_error->show();
        co_return;
    }
    ExpenseFormText form;
    form.date = QString::fromStdString(dateText(m_date));
    form.amount = m_amount->text();
    // With nothing selected the id stays empty, and checkExpenseForm then asks for a category.
    if (m_category->currentIndex() >= 0) form.categoryId = m_category->currentData().toLongLong();
    form.payee = m_payee->text();
    form.paymentMethod = m_payment->currentText();
    // Read from the map and not from the visible rows, so ratios hidden by the filter are
    // included.
    for (const auto& [id, field] : m_ratios) form.ratios[id] = field->text();
    form.memo = m_memo->toPlainText();
    if (const auto failure = checkExpenseForm(form)) {
        m_error->setText(*failure);
        m_error->show();
        co_return;
    }

    // From here on the texts have passed checkExpenseForm, so the amount and the ratios are known
    // to be within their ranges when they are converted.
    ExpenseInput input;
    input.expenseDate = form.date.toStdString();
    input.amount = fieldWhole(form.amount);
    input.categoryId = form.categoryId;
    input.payee = form.payee.trimmed().toStdString();
    input.paymentMethod = form.paymentMethod.toStdString();
    if (m_product->currentData().isValid()) input.productId = m_product->currentData().toLongLong();
    // A lot hidden by a category that pays none is no link.
    if (!m_lotRow->isHidden() && m_lot->currentData().isValid())
        input.batchId = m_lot->currentData().toLongLong();
    input.isCommon = m_common->isChecked();
    input.allocationMethod = static_cast<AllocationMethod>(m_method->currentData().toInt());
    // Keys are product ids as text, the form in which fillRatios looks them up: 60 typed for
    // product 7 is stored as "7" with 60.
    AllocationRatios ratios;
    for (const auto& [id, text] : form.ratios)
        ratios[std::to_string(id)] = double(fieldWhole(text));
    input.allocationRatios = ratios;
    input.receiptPath = m_receiptPath.toStdString();
    input.memo = form.memo.toStdString();

    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // The id is copied before the save starts, so the job needs neither m_expense nor the dialog.
    const std::optional<RecordId> editing =
        m_expense ? std::optional<RecordId>(m_expense->id) : std::nullopt;
    auto saving = runSave(
        context, m_save,
        [&db, input, editing] {
            // Without an id the input goes in whole as a new record, and the patch below is not
            // needed.
            if (!editing) {
                db::createExpense(db, input);
                return;
            }
            // The patch repeats the fields of the input, so values the user did not change are
            // written again as they stand in the form.
            ExpensePatch patch;
            patch.expenseDate = input.expenseDate;
            patch.amount = input.amount;
            // There is a value here, because checkExpenseForm turns down a form without a
            // category.
            patch.categoryId = *input.categoryId;
            patch.payee = input.payee;
            patch.paymentMethod = input.paymentMethod;
            // No product is passed as an explicit null, so taking the link away is part of the
            // patch; the lot below works the same way.
            patch.productId = input.productId ? PatchField<RecordId>(*input.productId)
                                              : PatchField<RecordId>(nullptr);
            patch.batchId = input.batchId ? PatchField<RecordId>(*input.batchId)
                                          : PatchField<RecordId>(nullptr);
            patch.isCommon = input.isCommon;
            patch.allocationMethod = input.allocationMethod;
            patch.allocationRatios = *input.allocationRatios;
            patch.receiptPath = input.receiptPath;
            patch.memo = input.memo;
            db::updateExpense(db, *editing, patch);
        },
        "expense save failed", QStringLiteral("経費の保存に失敗しました"));
    // Empty when the save went through, otherwise the text to show.
    const std::optional<QString> failure = co_await saving;
    // The wording follows the id copied before the save. The refresh callback captures the context
    // alone, so it does not rely on the dialog.
    auto finishing = finishSave(
        context, this, m_error, failure,
        editing ? QStringLiteral("経費を更新しました") : QStringLiteral("経費を登録しました"),
        yen(input.amount), [&context] { return context.data.refreshExpenses(); });
    co_await finishing;
}

}  // namespace korvela::screens
