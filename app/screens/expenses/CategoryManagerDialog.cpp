/*
 * Lists the expense categories with an edit and a delete button per row, above a single form that
 * both adds and changes them. m_editing decides what a save does: empty means create, an id means
 * update that category. The rows come from the shared data store and are rebuilt when it reports a
 * change, so save and remove ask the store to refresh its expenses instead of touching the list.
 * Both are coroutines that may still be running when the dialog is gone, so save checks for that
 * before it uses the form again.
 */
#include "CategoryManagerDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Allocation.h"
#include "AppContext.h"
#include "CostModel.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Repositories.h"
#include "Widgets.h"
#include "YearEnd.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

// Builds the list layout first and the form below it. The closing render and resetForm calls need
// these widgets to exist, so they stay at the end.
CategoryManagerDialog::CategoryManagerDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("経費カテゴリー管理"), QStringLiteral("固定費・変動費を設定できます"),
            false, parent),
      m_context(context) {
    setObjectName(QStringLiteral("categoryManager"));
    m_list = new QVBoxLayout;
    m_list->setSpacing(4);
    body()->addLayout(m_list);

    auto* form = new QFrame(this);
    form->setProperty("role", QStringLiteral("summary"));
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(14, 12, 14, 12);
    m_formTitle = makeLabel({}, "cardTitle", form);
    formLayout->addWidget(m_formTitle);
    auto* row = new QHBoxLayout;
    m_name =
        textField(QStringLiteral("categoryNameInput"), QStringLiteral("例: ステッカー製造"), form);
    m_kind = new QComboBox(form);
    m_kind->setObjectName(QStringLiteral("categoryKindSelect"));
    // The enum value travels as item data: save and the edit handler go by it, not by position.
    // The order still matters for resetForm, which picks index 0 and so makes variable cost the
    // default.
    m_kind->addItem(QStringLiteral("変動費"), static_cast<int>(CategoryKind::Variable));
    m_kind->addItem(QStringLiteral("固定費"), static_cast<int>(CategoryKind::Fixed));
    m_submit = makeButton(QStringLiteral("追加"), "default", "default", form);
    m_submit->setObjectName(QStringLiteral("categorySubmit"));
    row->addWidget(new shell::Field(QStringLiteral("名前"), m_name), 2);
    row->addWidget(new shell::Field(QStringLiteral("種別"), m_kind), 1);
    row->addWidget(m_submit, 0, Qt::AlignBottom);
    m_cancelEdit = makeButton(QStringLiteral("キャンセル"), "outline", "default", form);
    m_cancelEdit->setObjectName(QStringLiteral("categoryCancelEdit"));
    row->addWidget(m_cancelEdit, 0, Qt::AlignBottom);
    formLayout->addLayout(row);
    m_message = makeLabel({}, "error", form);
    m_message->setObjectName(QStringLiteral("categoryMessage"));
    m_message->setWordWrap(true);
    m_message->hide();
    formLayout->addWidget(m_message);
    body()->addWidget(form);

    connect(m_submit, &QPushButton::clicked, this, &CategoryManagerDialog::save);
    connect(m_name, &QLineEdit::returnPressed, this, &CategoryManagerDialog::save);
    connect(m_cancelEdit, &QPushButton::clicked, this, &CategoryManagerDialog::resetForm);
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    // The dialog is the receiver, so Qt drops this connection when the dialog is destroyed, though
    // the store lives on.
    connect(&context.data, &shell::DataStore::changed, this, &CategoryManagerDialog::render);
    render();
    resetForm();
}

// Closing merely hides the dialog, so an edit left half done last time is dropped here.
void CategoryManagerDialog::opening() {
    resetForm();
    render();
}

// Puts the form back to adding. Clearing m_editing is what makes the next save create a category;
// the texts and the hidden cancel button just show it. markUnchanged comes last, after the fields
// have been set.
void CategoryManagerDialog::resetForm() {
    m_editing.reset();
    m_formTitle->setText(QStringLiteral("新しいカテゴリー"));
    m_submit->setText(QStringLiteral("追加"));
    m_cancelEdit->hide();
    m_name->clear();
    m_kind->setCurrentIndex(0);
    m_message->hide();
    markUnchanged();
}

// Replaces the whole list but leaves the form's values and m_editing alone, so a store change in
// the middle of an edit does not lose what was typed.
void CategoryManagerDialog::render() {
    // takeAt gives back the layout item, which does not own its widget. Both are deleted; without
    // the first delete the old row would stay on screen as a child of the dialog.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ExpenseCategory& c : m_context.data.data().categories) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("categoryRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(8);
        layout->addWidget(makeLabel(qText(c.name), nullptr, row));
        layout->addWidget(
            shell::makeBadge(qText(domain::labelOf(domain::CATEGORY_KIND_LABELS, c.kind)),
                             c.kind == CategoryKind::Fixed ? "outline" : "neutral", row));
        if (c.isSystem) layout->addWidget(makeLabel(QStringLiteral("初期"), "hint", row));
        layout->addStretch(1);
        QPushButton* edit = makeButton(QStringLiteral("編集"), "ghost", "small", row);
        edit->setObjectName(QStringLiteral("editCategory"));
        QPushButton* remove = makeButton(QStringLiteral("削除"), "ghost", "small", row);
        remove->setObjectName(QStringLiteral("deleteCategory"));
        layout->addWidget(edit);
        layout->addWidget(remove);
        m_list->addWidget(row);
        // A child added to a parent already on screen is not shown by itself.
        row->show();
        // The handler keeps its own copy of the category, not a reference into the store's list,
        // which a refresh may replace.
        connect(edit, &QPushButton::clicked, this, [this, c] {
            m_editing = c.id;
            m_formTitle->setText(QStringLiteral("カテゴリーを編集: ") + qText(c.name));
            m_submit->setText(QStringLiteral("更新"));
            m_cancelEdit->show();
            m_name->setText(qText(c.name));
            m_kind->setCurrentIndex(m_kind->findData(static_cast<int>(c.kind)));
            m_message->hide();
            m_name->setFocus();
            markUnchanged();  // filled from the category, nothing typed yet
        });
        connect(remove, &QPushButton::clicked, this, [this, c] { this->remove(c); });
    }
    // The rows are made after the form below them: Tab follows the screen instead.
    QWidget* previous = nullptr;
    // findChildren also returns the form's buttons, hence the test by object name. With two
    // categories the chain is edit, delete, edit, delete, then name, kind, submit, cancel.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        if (name != QLatin1String("editCategory") && name != QLatin1String("deleteCategory"))
            continue;
        if (previous) setTabOrder(previous, button);
        previous = button;
    }
    // With no categories there is no previous button, and the chain starts at the name field.
    if (previous) setTabOrder(previous, m_name);
    setTabOrder(m_name, m_kind);
    setTabOrder(m_kind, m_submit);
    setTabOrder(m_submit, m_cancelEdit);
}

QCoro::Task<> CategoryManagerDialog::save() {
    // Enter in the name field comes here without passing through the button, so its disabled state
    // has to be checked by hand.
    if (!m_submit->isEnabled()) co_return;
    m_message->hide();
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_message->setText(QStringLiteral("カテゴリー名を入力してください"));
        m_message->show();
        co_return;
    }
    const ExpenseCategoryInput input{name.toStdString(),
                                     static_cast<CategoryKind>(m_kind->currentData().toInt())};
    // Taken before the first suspension: another edit click during the save changes m_editing, but
    // not the record being written.
    const std::optional<RecordId> editing = m_editing;
    // The year end counts this category as purchases by its name.
    if (editing)
        for (const ExpenseCategory& c : m_context.data.data().categories)
            if (c.id == *editing && c.isSystem && c.name == domain::PURCHASE_CATEGORY &&
                input.name != c.name) {
                // Changing just the kind of this category gets past the condition, since its name
                // still matches.
                m_message->setText(QStringLiteral(
                    "「商品仕入」は決算書の仕入金額に数えるため、名前を変えられません"));
                m_message->show();
                co_return;
            }
    const QPointer<CategoryManagerDialog> self(this);
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // The job holds copies of the input and the id and reads no widget. No failure text is passed,
    // as the form words its own below.
    auto saving = runSave(context, m_submit,
                          [&db, input, editing] {
                              if (editing)
                                  db::updateExpenseCategory(db, *editing, input);
                              else
                                  db::createExpenseCategory(db, input);
                          },
                          "category save failed", {});
    // runSave gives back a failure text or nothing, so an empty result means the category was
    // saved.
    const bool saved = !co_await saving;
    // Refreshing comes before the check on the dialog: other screens need the new data even if
    // this one has been closed and destroyed.
    if (saved) {
        auto refreshing = context.data.refreshExpenses();
        co_await refreshing;
    }
    if (!self) co_return;
    if (saved) {
        resetForm();
    } else {
        // The typed values and m_editing stay as they are, so the user can correct the name and
        // save again.
        m_message->setText(
            QStringLiteral("カテゴリーの保存に失敗しました（同名が既にある可能性があります）"));
        m_message->show();
    }
}

// Takes the category by value, because the row and the handler that passed it can be deleted while
// the coroutine waits.
QCoro::Task<> CategoryManagerDialog::remove(ExpenseCategory category) {
    shell::AppContext& context = m_context;
    if (category.isSystem) {
        context.showToast(QStringLiteral("error"),
                          QStringLiteral("初期カテゴリーは削除できません"));
        co_return;
    }
    // These callbacks capture the context, the database and the id, not the dialog, so they do not
    // depend on its lifetime.
    auto deleting = confirmAndDelete(
        context, "",
        "カテゴリー「" + category.name + "」を削除しますか？既存の経費は「未分類」になります。",
        [&db = context.db, id = category.id] { db::deleteExpenseCategory(db, id); },
        [&context] { return context.data.refreshExpenses(); }, "category delete failed",
        QStringLiteral("カテゴリーの削除に失敗しました"));
    co_await deleting;
}

}  // namespace korvela::screens
