/*
 * Shows each product's stock with its value and the history of stock movements, and lets the user
 * record or delete a movement. Whenever the data store reports a change, or settings or look do,
 * the page is rendered again from the store's snapshot: stockRows builds the stock list, and the
 * movement model takes pointers into the same snapshot. A click in a row's last column leads
 * either to the dialog, with that product chosen, or to a deletion. Both write through the
 * database, refresh the store's inventory and work in coroutines that may outlast the widgets that
 * started them. Movements dated in closed books are refused before either write starts.
 */
#include "InventoryPage.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "AppContext.h"
#include "CostModel.h"
#include "DateField.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "Palette.h"
#include "Repositories.h"
#include "Stock.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// The direction of a movement comes from its type, not from the sign of its quantity. Types not
// named here, Adjustment included, count as lowering stock, so a new type that adds stock has to
// be listed here for its sign, colour and hint to come out right.
bool raises(StockMovement type) {
    return type == StockMovement::In || type == StockMovement::Return;
}

// Adds the direction to the label, so the choice for In ends in （+） and the one for Adjustment in
// （−）.
QString typeChoice(StockMovement type, std::string_view label) {
    return qText(label) + QStringLiteral("（") +
           (raises(type) ? QStringLiteral("+") : QStringLiteral("−")) + QStringLiteral("）");
}

// Shared by the stock table and the history view. The header must already have its columns when
// this runs, since column 0 is addressed by number: a QTableView needs its model set first.
void setUpTable(QTableView* table, const QString& name) {
    table->setObjectName(name);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    // Limits how many rows are measured for a column's width. A wider text far down a long list
    // may therefore be cut short instead of widening the column.
    table->horizontalHeader()->setResizeContentsPrecision(200);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The call without a column number sets every column, so the exception for column 0 has to
    // come after it.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
}

QTableWidget* makeTable(const QStringList& headers, const QString& name, QWidget* parent) {
    // Starts without rows; the column count follows from the headers, so the two can't disagree.
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    setUpTable(table, name);
    return table;
}

// A coloured text cell: "emerald", "red", "orange" or the default.
QTableWidgetItem* toned(const QString& text, const char* tone,
                        Qt::Alignment align = Qt::AlignLeft) {
    // A tone that matches none of the names below, such as "default", leaves the cell its normal
    // text colour. The colour is taken from the palette in force now, so a change of look reaches
    // the cell when it is made again.
    QTableWidgetItem* item = tableCell(text, align);
    const shell::Palette& palette = shell::currentPalette();
    if (std::string_view(tone) == "emerald") item->setForeground(palette.positive);
    if (std::string_view(tone) == "red") item->setForeground(palette.negative);
    if (std::string_view(tone) == "orange") item->setForeground(palette.warning);
    return item;
}

// Fills a table with its columns fixed meanwhile: sized to their contents while the cells
// arrive, a table of thousands of rows is measured again for every cell.
template <typename Fill>
void fillTable(QTableWidget* table, int rows, Fill fill) {
    // The modes are saved per column because they differ: column 0 stretches while the others
    // follow their contents. They are put back at the end, when the cells are complete.
    QHeaderView* header = table->horizontalHeader();
    std::vector<QHeaderView::ResizeMode> modes;
    for (int c = 0; c < table->columnCount(); ++c) {
        modes.push_back(header->sectionResizeMode(c));
        header->setSectionResizeMode(c, QHeaderView::Fixed);
    }
    table->setUpdatesEnabled(false);
    // The rows must exist before fill() runs, as setItem needs a valid row. Cells left from an
    // earlier fill are replaced by setItem, which deletes the old item.
    table->setRowCount(rows);
    fill();
    table->setUpdatesEnabled(true);
    for (int c = 0; c < table->columnCount(); ++c)
        header->setSectionResizeMode(c, modes[std::size_t(c)]);
}

void fitHeight(QTableView* table, int rows) {
    // Shows at most 14 rows: with 5 rows the table is 5 rows high, with 40 it is 14 high and
    // scrolls by itself. The row height is the default one, so rows of other heights would not fit
    // exactly.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 4 +
                          std::min(rows, 14) * table->verticalHeader()->defaultSectionSize());
}

}  // namespace

// The movements, newest first, as the history shows them. Its cells are made as they are
// painted: a list of thousands of movements made a widget item for each cell of each. The
// rows point into the data store's movements and are read only while those are the ones
// they were taken from.
class MovementModel : public QAbstractTableModel {
public:
    MovementModel(const domain::Clock& clock, const shell::DataStore& store, QObject* parent)
        : QAbstractTableModel(parent), m_clock(clock), m_store(store) {}

    // The snapshot passed in must be the store's current one: the version noted below is the
    // store's, and it vouches for the pointers taken here.
    void reset(const domain::DataSnapshot& data) {
        beginResetModel();
        m_entries.clear();
        for (const InventoryEntry& e : data.inventoryEntries) m_entries.push_back(&e);
        // Newest date first, and within one day the higher id first: of two movements on the same
        // day, 7 comes before 5. Dates are compared as text, which gives the right order as long
        // as they are written year, month, day.
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const InventoryEntry* a, const InventoryEntry* b) {
                             return a->entryDate != b->entryDate ? a->entryDate > b->entryDate
                                                                 : a->id > b->id;
                         });
        // Ties the pointers to the store's present contents. Once the version moves on, at() stops
        // handing them out until the next reset.
        m_version = m_store.version();
        // Names are looked up once here, so painting a cell needs no search through the products.
        m_names.clear();
        for (const Product& p : data.products) m_names.emplace(p.id, qText(p.name));
        endResetModel();
    }
    // The movement of a row, or null for none (or for books replaced since).
    const InventoryEntry* at(int row) const {
        // The version is compared before a pointer is used, because the movements it points to may
        // have been replaced. Until the next reset the rows still count, but their cells come out
        // empty.
        if (row < 0 || row >= int(m_entries.size()) || m_version != m_store.version())
            return nullptr;
        return m_entries[std::size_t(row)];
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A table has no child rows, so a valid parent gets 0. The same goes for the columns.
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 6;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The order here must match the column numbers in data(), and the last column must stay
        // number 5, which the page's click handler tests for.
        static const char* const HEADERS[] = {"日付", "商品", "種別", "数量", "メモ", "操作"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
            return {};
        return QString::fromUtf8(HEADERS[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // One check covers all roles: an outdated row has neither text, colour nor alignment.
        const InventoryEntry* entry = index.isValid() ? at(index.row()) : nullptr;
        if (!entry) return {};
        const InventoryEntry& e = *entry;
        const bool up = raises(e.type);
        switch (role) {
            case Qt::DisplayRole:
                switch (index.column()) {
                    case 0:
                        return qText(domain::formatDate(e.entryDate, m_clock));
                    case 1: {
                        // A movement can name a product that is not in the snapshot; it is then
                        // shown by its number, for instance 商品 #12.
                        const auto name = m_names.find(e.productId);
                        return name != m_names.end()
                                   ? name->second
                                   : QStringLiteral("商品 #") + QString::number(e.productId);
                    }
                    case 2:
                        return qText(domain::labelOf(domain::INVENTORY_TYPE_LABELS, e.type));
                    case 3:
                        // The sign shown comes from the type and the stored sign is dropped. An
                        // adjustment stored as -3 and a lowering movement stored as 3 both read
                        // −3.
                        return (up ? QStringLiteral("+") : QStringLiteral("−")) +
                               QString::number(std::llabs(e.quantity));
                    case 4:
                        return e.note.empty() ? QStringLiteral("-") : qText(e.note);
                    default:
                        // Asked afresh at each painting, so the cell follows the closing date in
                        // the current settings without a reset.
                        return filed(e) ? LOCKED_CELL_TEXT : QStringLiteral("削除");
                }
            case Qt::ForegroundRole: {
                const shell::Palette& palette = shell::currentPalette();
                // In the type column, raising types are green and adjustments orange; other
                // lowering types fall through to the default colour.
                if (index.column() == 2 && up) return palette.positive;
                if (index.column() == 2 && e.type == StockMovement::Adjustment)
                    return palette.warning;
                if (index.column() == 3) return up ? palette.positive : palette.negative;
                if (index.column() == 5) return palette.negative;
                return {};
            }
            case Qt::TextAlignmentRole: {
                const Qt::Alignment align = index.column() == 3   ? Qt::AlignRight
                                            : index.column() == 5 ? Qt::AlignCenter
                                                                  : Qt::AlignLeft;
                // The horizontal part is combined with vertical centring because the role replaces
                // the whole alignment of the cell.
                return QVariant::fromValue(align | Qt::AlignVCenter);
            }
            default:
                return {};
        }
    }

private:
    bool filed(const InventoryEntry& e) const {
        // Uses the store's settings, not a copy from the last reset. The page's click handler
        // checks the date again before it deletes.
        return db::inClosedBooks(db::closedThrough(m_store.data().sharedSettings), e.entryDate);
    }

    // The clock and the store are held by reference and must outlive the model.
    const domain::Clock& m_clock;
    const shell::DataStore& m_store;
    // Not owned: these point into the store's movements and hold only as long as m_version
    // matches.
    std::vector<const InventoryEntry*> m_entries;
    // Until the first reset the list is empty too, so at() returns null whatever the store's
    // version is.
    int m_version = -1;
    std::unordered_map<RecordId, QString> m_names;
};

// Works from the snapshot alone and keeps nothing, so it can be called without a page.
std::vector<StockRow> stockRows(const domain::DataSnapshot& data) {
    std::vector<StockRow> rows;
    // One pass over the movements: a scan per product grew with products × movements.
    const auto stocks = domain::currentStocks(data.inventoryEntries, data.soldByProduct);
    for (const Product& p : data.products) {
        const auto stock = stocks.find(p.id);
        // The values are given in the order of StockRow's fields, so a field added or moved there
        // must be matched here. A product without an entry in stocks counts as 0; the stock value
        // is filled in just below.
        StockRow row{p.id,
                     p.name,
                     p.sku,
                     stock == stocks.end() ? 0 : stock->second,
                     data.unitCostOf(p.id),
                     0,
                     p.isActive};
        row.stockValue = domain::stockValue(row.stock, row.avgUnitCost);
        // An inactive product stays listed while its stock is not 0, negative stock included, so
        // that its value remains in the page's total.
        if (row.stock != 0 || row.isActive) rows.push_back(std::move(row));
    }
    // Negative values end up last. Products of equal value keep their order from the snapshot, so
    // the list doesn't shuffle between renders.
    std::stable_sort(rows.begin(), rows.end(), [](const StockRow& a, const StockRow& b) {
        return a.stockValue > b.stockValue;
    });
    return rows;
}

// ---- movement dialog --------------------------------------------------------------------

InventoryEntryDialog::InventoryEntryDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("＋ 在庫を記録"),
            QStringLiteral(
                "入庫・返品・破損・サンプル・在庫調整を記録します（販売は注文から自動集計）"),
            false, parent),
      m_context(context) {
    setObjectName(QStringLiteral("inventoryDialog"));
    m_date = dateField(QStringLiteral("dateInput"), this);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("typeSelect"));
    // Each choice carries its type as an int, which updateHint() and save() cast back. The order
    // of the label table decides which type is the default at index 0.
    for (const auto& [type, label] : domain::INVENTORY_TYPE_LABELS)
        m_type->addItem(typeChoice(type, label), static_cast<int>(type));
    m_product = narrowChoice(QStringLiteral("productSelect"), this);
    // A minus sign may be typed, but save() drops it: the type decides the direction.
    m_quantity = signedNumberField(QStringLiteral("quantityInput"), QStringLiteral("10"), this);
    m_note = textField(QStringLiteral("noteInput"), QStringLiteral("例: 第2ロット入庫"), this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(new shell::Field(QStringLiteral("日付"), m_date), 0, 0);
    grid->addWidget(new shell::Field(QStringLiteral("種別"), m_type), 0, 1);
    grid->addWidget(new shell::Field(QStringLiteral("商品"), m_product), 1, 0, 1, 2);
    auto* quantityField = new shell::Field(QStringLiteral("数量"), m_quantity);
    // The field's own label is picked out so that updateHint() can reword it. This relies on Field
    // creating that label as a QLabel child.
    m_quantityLabel = quantityField->findChild<QLabel*>();
    grid->addWidget(quantityField, 2, 0, 1, 2);
    grid->addWidget(new shell::Field(QStringLiteral("メモ (任意)"), m_note), 3, 0, 1, 2);
    body()->addLayout(grid);
    m_hint = makeLabel({}, "hint", this);
    m_hint->setObjectName(QStringLiteral("movementHint"));
    body()->addWidget(m_hint);
    m_error = addErrorLine();
    m_save = addCancelAndSave(QStringLiteral("記録する"));
    setInitialFocus(m_quantity);
    connect(m_save, &QPushButton::clicked, this, &InventoryEntryDialog::save);
    // Closing only hides the dialog; the page keeps it and opens the same one again.
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    // Both signals can fire from inside prepare(), so the label and the hint must exist before the
    // call at the end of the constructor.
    connect(m_type, &QComboBox::currentIndexChanged, this, &InventoryEntryDialog::updateHint);
    connect(m_quantity, &QLineEdit::textChanged, this, &InventoryEntryDialog::updateHint);
    prepare(std::nullopt);
}

void InventoryEntryDialog::prepare(std::optional<RecordId> productId) {
    setDateText(m_date, domain::todayIso(m_context.clock));
    m_type->setCurrentIndex(0);
    m_product->clear();
    // The placeholder has no valid data, and that is how save() recognises that no product was
    // chosen.
    m_product->addItem(QStringLiteral("商品を選択"), QVariant());
    for (const Product& p : m_context.data.data().products)
        addChoice(m_product, qText(p.name), QVariant::fromValue<qlonglong>(p.id));
    // findData gives -1 for a product no longer in the list, and the max turns this into 0, the
    // placeholder. The id is searched for as qlonglong, the same type it was stored with.
    m_product->setCurrentIndex(
        productId ? std::max(0, m_product->findData(QVariant::fromValue<qlonglong>(*productId)))
                  : 0);
    m_quantity->clear();
    m_note->clear();
    m_error->hide();
    // Called directly because the resets above emit nothing when the type was already the first
    // and the quantity already empty.
    updateHint();
}

void InventoryEntryDialog::updateHint() {
    // Reads the type back from the chosen item's data, so the wording doesn't depend on the order
    // of the choices.
    const auto type = static_cast<StockMovement>(m_type->currentData().toInt());
    const QString word = raises(type) ? QStringLiteral("増加")
                         : type == StockMovement::Adjustment
                             ? QStringLiteral("調整（減らす場合のみ記入）")
                             : QStringLiteral("減少");
    m_quantityLabel->setText(QStringLiteral("数量（") + word + QStringLiteral("）"));
    const QString label = qText(domain::labelOf(domain::INVENTORY_TYPE_LABELS, type));
    // Typing -5 for a lowering type shows the label with 5, as the sign will not count. For an
    // adjustment the direction is explained instead of the number.
    m_hint->setText(type == StockMovement::Adjustment
                        ? QStringLiteral("調整はマイナス（減らす）方向にのみ記録します")
                        : label + QStringLiteral(" ") +
                              QString::number(std::llabs(fieldWhole(m_quantity->text()))) +
                              QStringLiteral(" として記録します"));
}

QCoro::Task<> InventoryEntryDialog::save() {
    if (!m_save->isEnabled()) co_return;
    m_error->hide();
    // Shows the reason and leaves the dialog open with its contents, so the user can correct the
    // entry and try again.
    const auto fail = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    if (const auto problem = dateProblem(m_date, QStringLiteral("日付"))) co_return fail(*problem);
    if (!m_product->currentData().isValid())
        co_return fail(QStringLiteral("商品を選択してください"));
    // Negative input is within the range on purpose: 5 and -5 are both read and become 5 in the
    // next step. Zero passes here and is refused separately.
    const FieldReading typed = readField(m_quantity->text(), QStringLiteral("数量"),
                                         -domain::MAX_QUANTITY, domain::MAX_QUANTITY, true);
    if (typed.error) co_return fail(*typed.error);
    const std::int64_t quantity = std::llabs(typed.value);
    if (quantity == 0) co_return fail(QStringLiteral("数量は1以上で入力してください"));
    const auto type = static_cast<StockMovement>(m_type->currentData().toInt());
    InventoryEntryInput input;
    input.productId = m_product->currentData().toLongLong();
    input.entryDate = dateText(m_date);
    input.type = type;
    // Only an adjustment is stored with a minus. Other lowering types keep a positive quantity, so
    // 5 is stored as 5 and the type alone tells its direction.
    input.quantity = type == StockMovement::Adjustment ? -quantity : quantity;
    input.note = m_note->text().trimmed().toStdString();
    // Checked before anything is written, for the date the user entered rather than today's.
    if (const auto refusal = closedBooksRefusal(m_context, {input.entryDate}))
        co_return fail(*refusal);

    // The dialog may be destroyed while the save is awaited. What is needed afterwards is
    // therefore held in locals, and self tells whether the members may still be touched.
    const QPointer<InventoryEntryDialog> self(this);
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // The input is captured by copy and the database by reference, so the job doesn't depend on
    // the dialog.
    auto saving = runSave(context, m_save, [&db, input] { db::createInventoryEntry(db, input); },
                          "stock movement save failed", {});
    // What runSave yields tests true when the save failed, hence the negation.
    const bool saved = !co_await saving;
    if (saved) {
        // Refresh and message come before the check on self: the movement is stored, and the rest
        // of the program should see it even if the dialog is gone.
        auto refreshing = context.data.refreshInventory();
        co_await refreshing;
        context.showToast(QStringLiteral("success"), QStringLiteral("在庫を記録しました"),
                          qText(domain::labelOf(domain::INVENTORY_TYPE_LABELS, type)) +
                              QStringLiteral(" ") + QString::number(quantity));
    }
    // From here on members are used again, so a destroyed dialog ends the coroutine here.
    if (!self) co_return;
    if (!saved) co_return fail(QStringLiteral("在庫の記録に失敗しました"));
    Q_EMIT closeRequested();
}

// ---- the page ---------------------------------------------------------------------------

InventoryPage::InventoryPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("inventoryPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(QStringLiteral("在庫"), {}, this);
    QPushButton* record = makeButton(QStringLiteral("在庫を記録"), "default", "default", this);
    record->setObjectName(QStringLiteral("recordStock"));
    header->addAction(record);
    layout->addWidget(header);
    m_total = makeLabel({}, "description", this);
    m_total->setObjectName(QStringLiteral("stockTotal"));
    layout->insertWidget(1, m_total);
    layout->setSpacing(12);

    m_tabs =
        new shell::SegmentedControl({{QStringLiteral("stock"), QStringLiteral("在庫一覧")},
                                     {QStringLiteral("history"), QStringLiteral("入出庫履歴")}},
                                    this);
    m_tabs->setObjectName(QStringLiteral("inventoryTabs"));
    layout->addWidget(m_tabs, 0, Qt::AlignLeft);

    m_bodies = new QStackedWidget(this);
    auto* stockCard = new shell::Card({}, {}, m_bodies);
    m_stock =
        makeTable({QStringLiteral("商品"), QStringLiteral("SKU"), QStringLiteral("現在在庫"),
                   QStringLiteral("平均原価"), QStringLiteral("在庫金額"), QStringLiteral("操作")},
                  QStringLiteral("stockTable"), stockCard);
    stockCard->content()->addWidget(m_stock);
    QPushButton* emptyRecord = makeButton(QStringLiteral("入庫を記録"), "default", "default");
    emptyRecord->setObjectName(QStringLiteral("emptyRecordStock"));
    m_stockEmpty = new shell::EmptyState(
        QStringLiteral("◇"), QStringLiteral("在庫データがありません"),
        QStringLiteral("入庫を記録すると、在庫数と在庫金額がここに表示されます"), emptyRecord,
        stockCard);
    stockCard->content()->addWidget(m_stockEmpty);
    auto* historyCard = new shell::Card({}, {}, m_bodies);
    m_history = new QTableView(historyCard);
    // A child of the view, so it is deleted with it. It gets the store itself, not a snapshot,
    // because it has to watch the version.
    m_movements = new MovementModel(m_context.clock, m_context.data, m_history);
    // The model comes before the header settings, as the columns addressed there exist only once
    // it is set.
    m_history->setModel(m_movements);
    setUpTable(m_history, QStringLiteral("historyTable"));
    // In the history the note takes the spare width instead of the date, so the stretch that
    // setUpTable gave column 0 is undone.
    m_history->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_history->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    historyCard->content()->addWidget(m_history);
    m_historyEmpty = new shell::EmptyState(
        QStringLiteral("◇"), QStringLiteral("入出庫履歴がありません"), {}, nullptr, historyCard);
    historyCard->content()->addWidget(m_historyEmpty);
    // The order of these two calls fixes the indexes used by the tab handler: 0 for stock, 1 for
    // history.
    m_bodies->addWidget(stockCard);
    m_bodies->addWidget(historyCard);
    layout->addWidget(m_bodies);
    layout->addStretch(1);

    // The local button named record hides the method of that name, so the call has to go through
    // this.
    connect(record, &QPushButton::clicked, this, [this] { this->record(std::nullopt); });
    connect(emptyRecord, &QPushButton::clicked, this, [this] { this->record(std::nullopt); });
    connect(m_tabs, &shell::SegmentedControl::currentChanged, this, [this](const QString& key) {
        m_bodies->setCurrentIndex(key == QLatin1String("history") ? 1 : 0);
    });
    connect(m_stock, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Table row and m_rows share one index because render() fills the table from m_rows. The
        // bounds are tested in case a click finds no matching row.
        if (column == 5 && row >= 0 && row < int(m_rows.size()))
            this->record(m_rows[std::size_t(row)].productId);
    });
    connect(m_history, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Null when the store has been replaced since the last render; the click is then ignored
        // rather than applied to a different movement.
        const InventoryEntry* e = m_movements->at(index.row());
        if (!e || index.column() != 5) return;
        // A movement in closed books can still be clicked, but the click only explains why it is
        // locked.
        if (const auto refusal = closedBooksRefusal(m_context, {e->entryDate}))
            return m_context.showToast(QStringLiteral("info"),
                                       QStringLiteral("締め済みの在庫記録です"), *refusal);
        // The id is passed by value, because the movement behind e may be gone by the time the
        // deletion finishes.
        remove(e->id);
    });
    connect(&m_context.data, &shell::DataStore::changed, this, &InventoryPage::refreshWhenShown);
    followSettingsAndLook(m_context.app);
}

void InventoryPage::record(std::optional<RecordId> productId) {
    // Made on first use and kept. prepare() must run before each opening, or the previous entry
    // would still be in the fields.
    if (!m_dialog) m_dialog = new InventoryEntryDialog(m_context, window());
    m_dialog->prepare(productId);
    m_dialog->open();
}

void InventoryPage::render() {
    const domain::DataSnapshot& data = m_context.data.data();
    // Kept as a member because the click handler needs the product behind each table row.
    m_rows = stockRows(data);
    Yen total = 0;
    // Rows with negative stock value lower the total.
    for (const StockRow& row : m_rows) total += row.stockValue;
    m_total->setText(QStringLiteral("現在の在庫資産価値: ") + yen(total));

    fillTable(m_stock, int(m_rows.size()), [&] {
        for (int r = 0; r < int(m_rows.size()); ++r) {
            const StockRow& row = m_rows[std::size_t(r)];
            m_stock->setItem(r, 0, toned(qText(row.name), "default"));
            m_stock->setItem(r, 1, toned(qText(row.sku), "default"));
            // Colours tell the state at a glance: green above 0, red below, and the normal colour
            // at exactly 0.
            m_stock->setItem(r, 2,
                             toned(QString::number(row.stock) + QStringLiteral("個"),
                                   row.stock > 0   ? "emerald"
                                   : row.stock < 0 ? "red"
                                                   : "default",
                                   Qt::AlignRight));
            m_stock->setItem(r, 3, toned(yen(row.avgUnitCost), "default", Qt::AlignRight));
            m_stock->setItem(
                r, 4,
                toned(yen(row.stockValue), row.stockValue < 0 ? "red" : "default", Qt::AlignRight));
            m_stock->setItem(r, 5, toned(QStringLiteral("記録"), "default", Qt::AlignCenter));
        }
    });
    fitHeight(m_stock, int(m_rows.size()));
    // Either the table or the empty state is visible, not both; the history below follows the same
    // rule.
    m_stock->setVisible(!m_rows.empty());
    m_stockEmpty->setVisible(m_rows.empty());

    // Gets the same snapshot as the stock list, so both tabs show one state of the books.
    m_movements->reset(data);
    const int entries = m_movements->rowCount();
    fitHeight(m_history, entries);
    m_history->setVisible(entries > 0);
    m_historyEmpty->setVisible(entries == 0);
}

QCoro::Task<> InventoryPage::remove(RecordId id) {
    // Taken as a local because the page may be destroyed while the deletion is awaited; nothing
    // below the await uses a member.
    shell::AppContext& context = m_context;
    std::string day;
    // Copies the date out of the snapshot before any waiting. It stays empty if no movement has
    // this id any more.
    for (const InventoryEntry& e : context.data.data().inventoryEntries)
        if (e.id == id) day = e.entryDate;
    // The two jobs capture the context's parts and the id but not the page, so they can finish
    // without it. The refresh is handed over as a function, to be started by confirmAndDelete and
    // not here.
    auto deleting = confirmAndDelete(
        context, day, "この在庫記録を削除しますか？",
        [&db = context.db, id] { db::deleteInventoryEntry(db, id); },
        [&context] { return context.data.refreshInventory(); }, "stock movement delete failed",
        QStringLiteral("在庫記録の削除に失敗しました"), QStringLiteral("在庫記録を削除しました"));
    co_await deleting;
}

}  // namespace korvela::screens
