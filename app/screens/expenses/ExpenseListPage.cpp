/*
 * Shows the expenses that match a category, kind and text filter as a table with totals, and
 * starts adding, editing, deleting and exporting them. A full refresh refills the category choices
 * and then renders, while a filter change renders directly. Rendering filters the store's
 * expenses, sums the matches for the tiles and hands the same pointers to the table model. The
 * model borrows those records and remembers the store version they came from, so cells, clicks and
 * keys all reach a record through one checked lookup. Deleting and exporting are coroutines that
 * may still be running after the click that began them has returned.
 */
#include "ExpenseListPage.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "Allocation.h"
#include "AppContext.h"
#include "CategoryManagerDialog.h"
#include "CostModel.h"
#include "ExpenseFigures.h"
#include "ExpenseFormDialog.h"
#include "Exports.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "Icons.h"
#include "ListCells.h"
#include "Repositories.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// The order is shared with the header texts in headerData(), so a new column needs its title at
// the same position. ColumnCount must stay last because columnCount() returns it.
enum Column { Date, Category, Kind, Payee, Amount, Common, Memo, Actions, ColumnCount };
// Upper limit for the table's height in render(); longer lists scroll inside the table.
constexpr int VISIBLE_ROWS = 14;

QString orDash(const std::string& text) {
    return text.empty() ? QStringLiteral("-") : qText(text);
}

}  // namespace

// The rows shown, texts made when a cell is painted: a list of many thousand expenses costs
// no item per cell, nor a copy of each. The rows point into the data store's expenses and
// are read only while those are the ones they were taken from.
class ExpenseTableModel : public QAbstractTableModel {
public:
    ExpenseTableModel(const domain::Clock& clock, const shell::DataStore& store, QObject* parent)
        : QAbstractTableModel(parent), m_clock(clock), m_store(store) {}

    // The version is stamped before endResetModel() because views read cells again once the reset
    // ends, and at() would give them null under an old stamp. The rows must come from the store's
    // present data, since the stamp vouches for all of them at once.
    void setRows(std::vector<const Expense*> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        m_version = m_store.version();
        endResetModel();
    }
    // The expense of a row, or null for none (or for books replaced since).
    const Expense* at(int row) const {
        // The version test comes before the pointer is handed out, as a replaced list leaves the
        // old pointers dangling. With rows taken at version 5 and the store now at 6, at(0) is
        // null and the row paints blank until the next setRows().
        if (row < 0 || row >= int(m_rows.size()) || m_version != m_store.version()) return nullptr;
        return m_rows[std::size_t(row)];
    }
    // Full copies for work that outlives the current event, such as the export, where the borrowed
    // pointers could go stale halfway. Rows that at() refuses are left out.
    std::vector<Expense> copies() const {
        std::vector<Expense> out;
        for (int r = 0; r < int(m_rows.size()); ++r)
            if (const Expense* e = at(r)) out.push_back(*e);
        return out;
    }

    // A flat table has no children, so Qt expects zero for a valid parent, here and in
    // columnCount().
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const QStringList HEADERS = {QStringLiteral("日付"), QStringLiteral("カテゴリー"),
                                            QStringLiteral("種別"), QStringLiteral("支払先"),
                                            QStringLiteral("金額"), QStringLiteral("共通経費"),
                                            QStringLiteral("メモ"), QStringLiteral("操作")};
        // value() yields an empty string for a section outside the list instead of asserting.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return HEADERS.value(section);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An invalid index and a stale row both end here as an empty variant, so nothing below has
        // to check the pointer again.
        const Expense* row = index.isValid() ? at(index.row()) : nullptr;
        if (!row) return {};
        const Expense& e = *row;
        // Only the actions cell tells a filed row apart; no other cell pays for asking.
        const bool filed =
            index.column() == Actions &&
            db::inClosedBooks(db::closedThrough(m_store.data().sharedSettings), e.expenseDate);
        // Since filed can be true only in the actions column, the lock icon, tooltip and muted
        // colour stay off the other cells. Roles not answered here fall through, so the locked
        // cell still gets its centring and its text below.
        if (filed) {
            if (role == Qt::DecorationRole)
                return shell::lineIcon(QStringLiteral("lock"), shell::currentPalette().muted, 14);
            if (role == Qt::ToolTipRole)
                return qText(
                    db::closedBooksMessage(db::closedThrough(m_store.data().sharedSettings)));
            if (role == Qt::ForegroundRole) return shell::currentPalette().muted;
        }
        if (role == Qt::TextAlignmentRole) {
            if (index.column() == Amount) return int(Qt::AlignRight | Qt::AlignVCenter);
            if (index.column() == Actions) return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
            case Date:
                return qText(domain::formatDate(e.expenseDate, m_clock));
            case Category:
                // Name and kind are separate optionals, and each falls back to the uncategorised
                // label by itself.
                return e.categoryName ? qText(*e.categoryName) : QStringLiteral("未分類");
            case Kind:
                return e.categoryKind
                           ? qText(domain::labelOf(domain::CATEGORY_KIND_LABELS, *e.categoryKind))
                           : QStringLiteral("未分類");
            case Payee:
                return orDash(e.payee);
            case Amount:
                return yen(e.amount);
            case Common:
                return e.isCommon ? QStringLiteral("共通") : QStringLiteral("-");
            case Memo:
                return orDash(e.memo);
            case Actions:
                // The text follows the same closed-books test as the icon, so a filed row offers
                // no edit or delete wording.
                return filed ? LOCKED_CELL_TEXT : ACTION_CELL_TEXT;
        }
        return {};
    }

private:
    const domain::Clock& m_clock;
    const shell::DataStore& m_store;
    std::vector<const Expense*> m_rows;
    int m_version = -1;
};

// Builds the widgets and wires them, but loads nothing: the category list and the table stay empty
// until refresh() runs.
ExpenseListPage::ExpenseListPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("expenseList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(QStringLiteral("経費"),
                                         QStringLiteral("固定費・変動費・共通経費の管理"), this);
    m_export = makeButton(QStringLiteral("Excel出力"), "outline", "default", this);
    m_export->setObjectName(QStringLiteral("exportExpenses"));
    QPushButton* categories =
        makeButton(QStringLiteral("カテゴリー管理"), "outline", "default", this);
    categories->setObjectName(QStringLiteral("manageCategories"));
    QPushButton* add = makeButton(QStringLiteral("経費追加"), "default", "default", this);
    add->setObjectName(QStringLiteral("addExpense"));
    header->addAction(m_export);
    header->addAction(categories);
    header->addAction(add);
    layout->addWidget(header);

    auto* totals = new shell::TileRow(this);
    m_all = new shell::StatCard(QStringLiteral("表示中の経費"), this);
    m_all->setObjectName(QStringLiteral("totalAll"));
    m_fixed = new shell::StatCard(QStringLiteral("固定費"), this);
    m_fixed->setObjectName(QStringLiteral("totalFixed"));
    m_variable = new shell::StatCard(QStringLiteral("変動費"), this);
    m_variable->setObjectName(QStringLiteral("totalVariable"));
    // Expenses without a category count as neither kind, here as in the workbook.
    m_uncategorised = new shell::StatCard(QStringLiteral("未分類"), this);
    m_uncategorised->setObjectName(QStringLiteral("totalUncategorised"));
    for (shell::StatCard* card : {m_all, m_fixed, m_variable, m_uncategorised})
        totals->addTile(card);
    layout->addWidget(totals);

    auto* card = new shell::Card({}, {}, this);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_category = new QComboBox(card);
    m_category->setObjectName(QStringLiteral("categoryFilter"));
    m_kind = new QComboBox(card);
    m_kind->setObjectName(QStringLiteral("kindFilter"));
    // The -1 stands for every kind; render() sets a kind filter only for values of zero or more.
    m_kind->addItem(QStringLiteral("全種別"), -1);
    m_kind->addItem(QStringLiteral("固定費"), static_cast<int>(CategoryKind::Fixed));
    m_kind->addItem(QStringLiteral("変動費"), static_cast<int>(CategoryKind::Variable));
    m_search =
        textField(QStringLiteral("expenseSearch"), QStringLiteral("支払先・メモで検索"), card);
    m_search->setClearButtonEnabled(true);
    m_count = makeLabel({}, "hint", card);
    m_count->setObjectName(QStringLiteral("expenseCount"));
    filters->addWidget(m_category);
    filters->addWidget(m_kind);
    filters->addWidget(m_search, 1);
    filters->addWidget(m_count);
    card->content()->addLayout(filters);

    m_model = new ExpenseTableModel(context.clock, context.data, this);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("expenseTable"));
    // The model has to be set before the Memo column gets its own resize mode, because the header
    // has no sections to address until then.
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    // Column widths from the first rows only, so that a long list sizes as fast as a short.
    m_table->horizontalHeader()->setResizeContentsPrecision(200);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets the mode of all sections and would undo the stretch.
    m_table->horizontalHeader()->setSectionResizeMode(Memo, QHeaderView::Stretch);
    // Sends the table's key presses through eventFilter() before the table handles them itself.
    m_table->installEventFilter(this);
    card->content()->addWidget(m_table);
    // Shares the card with the table; render() shows exactly one of the two.
    m_empty = new shell::EmptyState(QStringLiteral("◇"), QStringLiteral("経費データがありません"),
                                    QStringLiteral("「＋ 経費追加」から経費を登録しましょう"),
                                    nullptr, card);
    QPushButton* emptyAdd = makeButton(QStringLiteral("経費を追加"), "default", "default", m_empty);
    emptyAdd->setObjectName(QStringLiteral("emptyAddExpense"));
    m_empty->layout()->addWidget(emptyAdd);
    m_empty->layout()->setAlignment(emptyAdd, Qt::AlignHCenter);
    card->content()->addWidget(m_empty);
    layout->addWidget(card);
    layout->addStretch(1);

    // Adding goes through the application's quick-add, not through m_form, which this page uses
    // for editing only.
    const auto openAdd = [this] { m_context.app.openQuickAdd(QStringLiteral("expense")); };
    connect(add, &QPushButton::clicked, this, openAdd);
    connect(emptyAdd, &QPushButton::clicked, this, openAdd);
    connect(categories, &QPushButton::clicked, this, [this] {
        if (!m_categories) m_categories = new CategoryManagerDialog(m_context, window());
        m_categories->opening();  // each opening starts with an empty "new" form
        m_categories->open();
    });
    connect(m_export, &QPushButton::clicked, this, &ExpenseListPage::exportShown);
    // Connected only now because render() touches the model, table, tiles and empty state; filling
    // the kind box earlier would otherwise have called it before they existed.
    connect(m_category, &QComboBox::currentIndexChanged, this, &ExpenseListPage::render);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ExpenseListPage::render);
    connect(m_search, &QLineEdit::textChanged, this, &ExpenseListPage::render);
    // The flag tells which of the cell's two actions was clicked: true deletes, false edits.
    onActionCell(m_table, Actions, [this](int row, bool second) {
        const Expense* e = m_model->at(row);
        if (!e) return;
        // A filed row says why there is nothing to do, at once.
        if (const auto refusal = closedBooksRefusal(m_context, {e->expenseDate}))
            return m_context.showToast(QStringLiteral("info"), QStringLiteral("締め済みの経費です"),
                                       *refusal);
        if (second)
            remove(e->id);
        else
            edit(e->id);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const Expense* e = m_model->at(index.row())) edit(e->id);
    });
    // Between a data change and the next render the table may still hold old rows; the version
    // check in at() keeps them from being read.
    connect(&m_context.data, &shell::DataStore::changed, this, &ExpenseListPage::refreshWhenShown);
}

// Categories come first, since render() reads the selected one and that may have been deleted
// meanwhile.
void ExpenseListPage::refresh() {
    fillCategories();
    render();
}

bool ExpenseListPage::eventFilter(QObject* watched, QEvent* event) {
    // Enter edits the selected row, Delete deletes it.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        // With no current cell the row is -1, at() returns null and the key goes on to the base
        // class. Returning true below consumes the key, so the table does not act on it as well.
        if (const Expense* e = m_model->at(m_table->currentIndex().row())) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                edit(e->id);
                return true;
            }
            if (key == Qt::Key_Delete) {
                remove(e->id);
                return true;
            }
        }
    }
    return LivePage::eventFilter(watched, event);
}

void ExpenseListPage::fillCategories() {
    const QVariant chosen = m_category->currentData();
    // Clearing and refilling change the current index, and each change would otherwise run
    // render() on a half-filled list. The caller renders once afterwards.
    const QSignalBlocker block(m_category);
    m_category->clear();
    m_category->addItem(QStringLiteral("全カテゴリー"), QVariant());
    for (const ExpenseCategory& c : m_context.data.data().categories)
        m_category->addItem(qText(c.name), QVariant::fromValue<qlonglong>(c.id));
    // Keeps the user's choice by id, not by position. If that category is gone, findData() gives
    // -1 and max() turns it into 0, the entry for all categories.
    m_category->setCurrentIndex(std::max(0, m_category->findData(chosen)));
}

void ExpenseListPage::render() {
    ExpenseFilter filter;
    // The entry for all categories carries an invalid variant, which leaves categoryId unset.
    if (m_category->currentData().isValid())
        filter.categoryId = m_category->currentData().toLongLong();
    if (m_kind->currentData().toInt() >= 0)
        filter.kind = static_cast<CategoryKind>(m_kind->currentData().toInt());
    filter.search = m_search->text().toStdString();
    // These pointers lead into the store's own list. They reach setRows() within this same call,
    // so the version stamped there belongs to the data they were taken from.
    const std::vector<const Expense*> rows = filterExpenses(m_context.data.data().expenses, filter);

    // Summed over the filtered rows, so the tiles follow the filters and do not show the totals of
    // the whole books.
    const ExpenseTotals totals = expenseTotals(rows);
    m_all->setValue(yen(totals.all));
    m_fixed->setValue(yen(totals.fixed));
    m_variable->setValue(yen(totals.variable));
    m_uncategorised->setValue(yen(totals.uncategorised));
    m_uncategorised->setVisible(totals.uncategorised != 0);
    m_count->setText(QString::number(rows.size()) + QStringLiteral("件"));
    m_model->setRows(rows);
    // The height fits the rows up to the limit. With a header and rows of 30 pixels each, 3 rows
    // give 30 + 4 + 90 = 124, while 40 rows are capped at 14 and give 30 + 4 + 420 = 454.
    const int visible = std::min<int>(int(rows.size()), VISIBLE_ROWS);
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + 4 +
                            visible * m_table->verticalHeader()->defaultSectionSize());
    m_table->setVisible(!rows.empty());
    m_empty->setVisible(rows.empty());
    m_export->setEnabled(true);
}

void ExpenseListPage::edit(RecordId id) {
    // Created on first use and kept for later edits, with the window as parent rather than this
    // page.
    if (!m_form) m_form = new ExpenseFormDialog(m_context, window());
    // The id is looked up in the current data and the form receives its own optional copy, so it
    // holds no pointer into the store.
    for (const Expense& e : m_context.data.data().expenses)
        if (e.id == id) m_form->setExpense(e);
    m_form->open();
}

QCoro::Task<> ExpenseListPage::remove(RecordId id) {
    // The page may be gone by the time the user confirms, so everything used after the first
    // suspension refers to the context, not to this. The lambdas follow suit: they capture the
    // database or context by reference and the id by value.
    shell::AppContext& context = m_context;
    // A copy held in the coroutine frame, because the reload after a delete may replace the
    // expense it was read from.
    std::string day;
    for (const Expense& e : context.data.data().expenses)
        if (e.id == id) day = e.expenseDate;
    // The first lambda deletes from the database and the second reloads the store's expenses; the
    // texts cover the question, the failure and the success.
    auto deleting = confirmAndDelete(
        context, day, "この経費を削除しますか？",
        [&db = context.db, id] { db::deleteExpense(db, id); },
        [&context] { return context.data.refreshExpenses(); }, "expense delete failed",
        QStringLiteral("経費の削除に失敗しました"), QStringLiteral("経費を削除しました"));
    co_await deleting;
}

QCoro::Task<> ExpenseListPage::exportShown() {
    if (!m_export->isEnabled()) co_return;
    m_export->setEnabled(false);
    // The page can be destroyed while the export is suspended, and m_export with it. The pointer
    // turns null in that case and the button is left alone.
    const QPointer<ExpenseListPage> self(this);
    // The rows are copied at the click, so the workbook holds the filtered list as it was then,
    // whatever changes during the export.
    auto exporting = exportExpensesWorkbook(m_context, m_model->copies());
    co_await exporting;
    if (self) m_export->setEnabled(true);
}

}  // namespace korvela::screens
