/*
 * Shows one business year's closing for a sole proprietor: cost of sales, year-end stock, monthly
 * totals and the lines of the tax return, and lets the owner set what they depend on. refresh()
 * fills the year box first, because render() and renderClosingDay() read the chosen year from it.
 * render() computes the figures and keeps the sheet in m_shown, which the Excel and PDF buttons
 * export as it stands. The saving methods are coroutines: they write a setting shared by all
 * devices, read the shared settings again and report with a toast. Moving the closing day asks
 * first, and asks twice when records become editable again.
 */
#include "YearEndPage.h"

#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

#include "AppContext.h"
#include "ClosedBooks.h"
#include "CostModel.h"
#include "DashboardFigures.h"
#include "DateField.h"
#include "Dates.h"
#include "Exports.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "JournalExportDialog.h"
#include "ListCells.h"
#include "Repositories.h"
#include "Snapshot.h"
#include "Theme.h"
#include "Widgets.h"
#include "YearEnd.h"
#include "YearEndFigures.h"

namespace korvela::screens {

using shell::makeLabel;

namespace {

// A number cell that sorts by its amount, not by its text.
class AmountCell : public QTableWidgetItem {
public:
    // The text is for reading and the raw amount goes under Qt::UserRole, where operator< finds
    // it. Any cell of a column sorted by amount should be built this way, since a plain cell has
    // no number there and would compare as 0.
    AmountCell(const QString& text, qlonglong amount) : QTableWidgetItem(text) {
        setData(Qt::UserRole, amount);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // QTableWidget calls this when it sorts. Compared as text, 1000 would come before 200;
    // compared as numbers, 200 comes first.
    bool operator<(const QTableWidgetItem& other) const override {
        return data(Qt::UserRole).toLongLong() < other.data(Qt::UserRole).toLongLong();
    }
};

// A name cell that sorts as people count: 商品 2 before 商品 10.
class NameCell : public QTableWidgetItem {
public:
    // The text is the sort key too, so a mark that render() appends to a name takes part in the
    // order.
    explicit NameCell(const QString& text) : QTableWidgetItem(text) {}
    bool operator<(const QTableWidgetItem& other) const override {
        // Built once, at the first comparison, because a sort calls this many times. The locale is
        // fixed to Japanese so that the order does not change with the system's language.
        static const QCollator natural = [] {
            QCollator c(QLocale(QLocale::Japanese, QLocale::Japan));
            c.setNumericMode(true);
            return c;
        }();
        return natural.compare(text(), other.text()) < 0;
    }
};

// Starts with no rows; render() sets the row count and fills the cells. The headers decide the
// number of columns, and all of them share the width equally.
QTableWidget* figureTable(const QStringList& headers, const QString& name, QWidget* parent) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    setUpListTable(table);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// Writes a label and amount pair into columns 0 and 1. The row must already exist, so the caller
// sets the row count first. The table takes ownership of both items, and deletes the ones they
// replace when the page is drawn again.
void setRow(QTableWidget* table, int row, const QString& label, Yen amount, bool strong = false) {
    QTableWidgetItem* name = tableCell(label);
    auto* value = new AmountCell(yen(amount), amount);
    if (strong) {
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        value->setFont(font);
    }
    table->setItem(row, 0, name);
    table->setItem(row, 1, value);
}

// Saves one value shared by every device while `button` is busy, then reads the shared
// values again and says so; a failure is said as `failed` with its reason.
QCoro::Task<> saveShared(shell::AppContext& context, QPushButton* button,
                         std::function<void(db::Db&)> write, const char* logTag, QString failed,
                         QString done) {
    // The lambda below captures this as a reference to context.db itself, so the context has to
    // outlive the save. `write`, `failed` and `done` are held by value, because the caller's
    // temporaries are gone once this coroutine suspends.
    db::Db& db = context.db;
    auto saving = runSave(context, button, [&db, write] { write(db); }, logTag, {});
    // A returned text means failure: it becomes the detail of the error toast, and the shared
    // settings are not read again. No value means the write went through.
    if (const std::optional<QString> failure = co_await saving) {
        context.showToast(QStringLiteral("error"), failed, *failure);
        co_return;
    }
    // Read again only after a successful write, and before the success toast, so that the page's
    // data already holds the new value when the owner is told.
    auto refreshing = context.data.refreshSharedSettings();
    co_await refreshing;
    context.showToast(QStringLiteral("success"), done, QStringLiteral("全端末に同期されます"));
}

// A sole proprietor's 決算書 is always for the calendar year, whatever month the owner's
// fiscal year starts in for the dashboard and the reports.
int startMonthOf(const shell::AppContext&) {
    return 1;
}

// The owner's own start month, used here only to decide whether the calendar-year note is needed;
// the figures go by startMonthOf(). Without loaded settings it counts as January.
int fiscalStartMonth(const shell::AppContext& context) {
    const auto& settings = context.app.state().settings;
    return fiscalStartOf(settings ? settings->fiscalStartMonth : 1);
}

// Each category takes two columns, its name and its line, so three to a row make six columns.
// Position n sits in row n / 3 and starts at column (n % 3) * 2: position 4 is row 1, columns 2
// and 3. fillLineChoices() and saveLines() both rely on this layout.
constexpr int LINES_PER_ROW = 3;
// A choice cell already keeps its line under Qt::UserRole, so its category needs a role of its
// own. saveLines() also uses this role to tell real choices from the blank cells that fill up the
// last row.
constexpr int CATEGORY_ROLE = Qt::UserRole + 1;

// What a choice cell shows: the line's name and a mark that says it can be changed.
QString lineChoiceText(const QString& line) {
    // An empty line means that none is chosen, and the text says that such expenses count as 雑費.
    // The mark is for display only, so the line must be read from Qt::UserRole and never from the
    // cell's text.
    return (line.isEmpty() ? QStringLiteral("（未設定・雑費）") : line) + QStringLiteral("  ▾");
}

// A choice cell holds the line as data.
void setLineChoice(QTableWidgetItem* cell, const QString& line) {
    // Data and text are set together so that the cell never shows one line while it stores
    // another.
    cell->setData(Qt::UserRole, line);
    cell->setText(lineChoiceText(line));
}

// The statement's lines in a choice box while a cell is changed; the choice is kept as
// soon as it is picked.
class LineChoiceDelegate : public QStyledItemDelegate {
public:
    // The model is shared by every editor and stays owned by the page, so a refill in
    // fillLineChoices() serves the next box without touching the delegate.
    LineChoiceDelegate(QStandardItemModel* lines, QObject* parent)
        : QStyledItemDelegate(parent), m_lines(lines) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("statementLineEditor"));
        box->setModel(m_lines);
        // createEditor() is const, but emitting the delegate's signals needs a non-const object,
        // hence the cast.
        auto* self = const_cast<LineChoiceDelegate*>(this);
        // activated fires only when the user picks an entry, not when setEditorData() sets the
        // index, so opening a cell does not commit it. The commit has to come before the close,
        // because setModelData() reads the choice from the box.
        QObject::connect(box, &QComboBox::activated, self, [self, box] {
            Q_EMIT self->commitData(box);
            Q_EMIT self->closeEditor(box);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        // findData() gives -1 for a line that is not in the list; max() turns that into 0, the
        // unset entry that fillLineChoices() puts first.
        box->setCurrentIndex(std::max(0, box->findData(index.data(Qt::UserRole))));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        const QString line = box->currentData().toString();
        // Writes both roles, the same pair that setLineChoice() sets: the line itself for
        // saveLines() and the text with its mark for the eye. The category under CATEGORY_ROLE is
        // left alone, so the cell still knows which category it belongs to.
        model->setData(index, line, Qt::UserRole);
        model->setData(
            index,
            (line.isEmpty() ? QStringLiteral("（未設定・雑費）") : line) + QStringLiteral("  ▾"),
            Qt::DisplayRole);
    }

private:
    // Not owned; the page is the parent of the model.
    QStandardItemModel* m_lines;
};

}  // namespace

// Builds the widgets once and leaves them without figures; refresh() fills them. The signals are
// connected last, after every widget they use exists.
YearEndPage::YearEndPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("yearEndPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(
        QStringLiteral("決算"),
        QStringLiteral("期末の在庫評価と売上原価、青色申告決算書に書き写す金額"), this);
    m_year = new QComboBox(this);
    m_year->setObjectName(QStringLiteral("yearEndYear"));
    // A year from another start month reads long; it shortens before the page widens.
    m_year->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_year->setMinimumContentsLength(8);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("valuationMethod"));
    // The order matters: fillYears() selects index 0 for latest and index 1 for average. The data
    // strings are what saveMethod() stores, so changing one changes the stored setting.
    m_method->addItem(QStringLiteral("最終仕入原価法"), QStringLiteral("latest"));
    m_method->addItem(QStringLiteral("総平均法"), QStringLiteral("average"));
    m_excel = shell::makeButton(QStringLiteral("Excel"), "outline", "default", this);
    m_excel->setObjectName(QStringLiteral("yearEndExcel"));
    header->addAction(m_year);
    header->addAction(m_method);
    header->addAction(m_excel);
    m_pdf = shell::makeButton(QStringLiteral("PDF"), "outline", "default", this);
    m_pdf->setObjectName(QStringLiteral("yearEndPdf"));
    header->addAction(m_pdf);
    m_journal = shell::makeButton(QStringLiteral("仕訳CSV"), "outline", "default", this);
    m_journal->setObjectName(QStringLiteral("yearEndJournal"));
    m_journal->setToolTip(QStringLiteral("この年度の仕訳を会計ソフト用に書き出します"));
    header->addAction(m_journal);
    layout->addWidget(header);
    // The text depends on the settings, so render() writes it, and shows the note only when the
    // owner's start month is not January.
    m_calendarNote = makeLabel({}, "hint", this);
    m_calendarNote->setObjectName(QStringLiteral("calendarYearNote"));
    m_calendarNote->setWordWrap(true);
    layout->addWidget(m_calendarNote);

    auto* cost =
        new shell::Card(QStringLiteral("売上原価"),
                        QStringLiteral("期首商品棚卸高 ＋ 仕入金額 − 期末商品棚卸高"), this);
    cost->setObjectName(QStringLiteral("costOfSalesCard"));
    auto* tiles = new shell::TileRow(cost);
    m_opening = new shell::StatCard(QStringLiteral("期首商品棚卸高"), cost);
    m_opening->setObjectName(QStringLiteral("openingStock"));
    m_purchases = new shell::StatCard(QStringLiteral("仕入金額"), cost);
    m_purchases->setObjectName(QStringLiteral("purchases"));
    m_closing = new shell::StatCard(QStringLiteral("期末商品棚卸高"), cost);
    m_closing->setObjectName(QStringLiteral("closingStock"));
    m_cost = new shell::StatCard(QStringLiteral("売上原価"), cost);
    m_cost->setObjectName(QStringLiteral("costOfSales"));
    for (shell::StatCard* tile : {m_opening, m_purchases, m_closing, m_cost}) tiles->addTile(tile);
    cost->content()->addWidget(tiles);
    // Filled by showPurchaseTies(), which hides it when there is nothing to tie.
    m_ties = makeLabel({}, "hint", cost);
    m_ties->setObjectName(QStringLiteral("purchaseTies"));
    m_ties->setWordWrap(true);
    cost->content()->addWidget(m_ties);
    layout->addWidget(cost);

    auto* stock = new shell::Card(QStringLiteral("期末の在庫"),
                                  QStringLiteral("年度末日に残っている商品と、その評価額"), this);
    stock->setObjectName(QStringLiteral("closingStockCard"));
    m_stockNote = makeLabel({}, "hint", stock);
    m_stockNote->setObjectName(QStringLiteral("closingStockNote"));
    m_stockNote->setWordWrap(true);
    stock->content()->addWidget(m_stockNote);
    m_stock = figureTable({QStringLiteral("商品"), QStringLiteral("数量"), QStringLiteral("単価"),
                           QStringLiteral("評価額")},
                          QStringLiteral("closingStockTable"), stock);
    m_stock->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // This only sets the starting indicator. render() turns sorting off and on again, and Qt then
    // sorts by whatever the header shows, so a column the owner has clicked stays in force when
    // the figures are redrawn.
    m_stock->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);  // by name at first
    stock->content()->addWidget(m_stock);
    layout->addWidget(stock);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* months = new shell::Card(QStringLiteral("月別売上(収入)金額及び仕入金額"), {}, this);
    m_months = figureTable(
        {QStringLiteral("月"), QStringLiteral("売上(収入)金額"), QStringLiteral("仕入金額")},
        QStringLiteral("statementMonths"), months);
    months->content()->addWidget(m_months);
    // Both cards share the width equally, and the top alignment lets each keep its own height
    // instead of stretching to match the taller one.
    row->addWidget(months, 1, Qt::AlignTop);
    auto* statement = new shell::Card(QStringLiteral("青色申告決算書（損益計算書）"), {}, this);
    m_statement = figureTable({QStringLiteral("科目"), QStringLiteral("金額")},
                              QStringLiteral("statementLines"), statement);
    statement->content()->addWidget(m_statement);
    m_unmapped = makeLabel({}, "hint", statement);
    m_unmapped->setObjectName(QStringLiteral("unmappedCategories"));
    m_unmapped->setWordWrap(true);
    statement->content()->addWidget(m_unmapped);
    row->addWidget(statement, 1, Qt::AlignTop);
    layout->addLayout(row);

    auto* choices = new shell::Card(
        QStringLiteral("経費カテゴリーの科目"),
        QStringLiteral(
            "決算書のどの経費科目に入れるか（商品仕入は仕入金額に入ります）。全端末と同期されます"),
        this);
    choices->setObjectName(QStringLiteral("statementLineCard"));
    m_saveLines = shell::makeButton(QStringLiteral("科目を保存"), "default", "default", choices);
    m_saveLines->setObjectName(QStringLiteral("saveStatementLines"));
    choices->headerActions()->addWidget(m_saveLines);
    // The form's blank lines the owner names; the orders' payment fees go to 支払手数料.
    m_freeLines = textField(QStringLiteral("statementFreeLines"),
                            QStringLiteral("支払手数料、研修費"), choices);
    choices->content()->addWidget(new shell::Field(
        QStringLiteral("自由記入の科目（決算書の空欄・6つまで、「、」で区切る）"), m_freeLines,
        QStringLiteral("注文の決済手数料は「支払手数料」に入ります（なければ雑費）"), choices));
    // Holds the lines offered for every category. It is made before the delegate, which keeps a
    // pointer to it.
    m_lineModel = new QStandardItemModel(this);
    // One table, three categories to a row: a choice box is made only for the cell being
    // changed (nineteen boxes cost the page half its first showing).
    m_lineChoices = new QTableWidget(0, 2 * LINES_PER_ROW, choices);
    m_lineChoices->setObjectName(QStringLiteral("statementLineChoices"));
    QStringList heads;
    for (int k = 0; k < LINES_PER_ROW; ++k)
        heads << QStringLiteral("経費カテゴリー") << QStringLiteral("決算書の科目");
    m_lineChoices->setHorizontalHeaderLabels(heads);
    m_lineChoices->verticalHeader()->hide();
    m_lineChoices->setSelectionMode(QAbstractItemView::SingleSelection);
    // CurrentChanged opens the choice box as soon as a cell becomes current, so one click or an
    // arrow key is enough. Name cells and blank cells lack the editable flag and do not open.
    m_lineChoices->setEditTriggers(
        QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_lineChoices->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Both scroll bars can be off because fillLineChoices() fixes the table's height to show every
    // row.
    m_lineChoices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lineChoices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not take ownership of its delegate, so the table is passed as its parent to have
    // it deleted with the table.
    m_lineChoices->setItemDelegate(new LineChoiceDelegate(m_lineModel, m_lineChoices));
    choices->content()->addWidget(m_lineChoices);
    layout->addWidget(choices);

    auto* closing = new shell::Card(
        QStringLiteral("締め日"),
        QStringLiteral(
            "申告を終えた年度を締めると、その最終日以前の注文・経費・ロット・在庫の動き・"
            "ねん出は作成・変更・削除できなくなります。全端末と同期されます"),
        this);
    closing->setObjectName(QStringLiteral("closingDayCard"));
    m_closedNote = makeLabel({}, "body", closing);
    m_closedNote->setObjectName(QStringLiteral("closedThrough"));
    m_closedNote->setWordWrap(true);
    closing->content()->addWidget(m_closedNote);
    auto* closingLine = new QHBoxLayout;
    closingLine->setSpacing(8);
    m_closingDay = dateField(QStringLiteral("closingDay"), closing);
    m_closingDay->setMinimumWidth(
        m_closingDay->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) +
        64);  // the text, the calendar button and the frame
    m_close = shell::makeButton(QStringLiteral("この日で締める"), "default", "default", closing);
    m_close->setObjectName(QStringLiteral("closeBooks"));
    m_reopen = shell::makeButton(QStringLiteral("締め日を解除"), "outline", "default", closing);
    m_reopen->setObjectName(QStringLiteral("reopenBooks"));
    closingLine->addWidget(m_closingDay);
    closingLine->addWidget(m_close);
    closingLine->addWidget(m_reopen);
    closingLine->addStretch(1);
    closing->content()->addLayout(closingLine);
    layout->addWidget(closing);
    layout->addStretch(1);

    // Needed for a year picked by hand. During refresh() the year box's signals are blocked, and
    // refresh() calls the same two methods itself.
    connect(m_year, &QComboBox::currentIndexChanged, this, &YearEndPage::render);
    // The day offered follows the year on screen.
    connect(m_year, &QComboBox::currentIndexChanged, this, &YearEndPage::renderClosingDay);
    // activated, unlike currentIndexChanged, is not sent when fillYears() sets the index in code.
    // Otherwise each refresh could save the method again.
    connect(m_method, &QComboBox::activated, this, &YearEndPage::saveMethod);
    connect(m_saveLines, &QPushButton::clicked, this, &YearEndPage::saveLines);
    connect(m_close, &QPushButton::clicked, this, [this] {
        // A text that names no day must never read as "no closing day".
        if (const auto problem = dateProblem(m_closingDay, QStringLiteral("締め日")))
            return m_context.showToast(QStringLiteral("error"), *problem);
        moveClosingDay(dateText(m_closingDay));
    });
    // The empty day is how moveClosingDay() is asked to remove the closing day altogether.
    connect(m_reopen, &QPushButton::clicked, this, [this] { moveClosingDay({}); });
    connect(m_excel, &QPushButton::clicked, this, [this] {
        const int year = m_year->currentData().toInt();
        // Exports the sheet that render() last kept, so the workbook holds the figures on screen
        // rather than a fresh calculation. The year only goes into the file name.
        exportYearEndWorkbook(m_context, m_shown,
                              "KORVELA-year-end-" + std::to_string(year) + ".xlsx");
    });
    connect(m_pdf, &QPushButton::clicked, this, [this] {
        const int year = m_year->currentData().toInt();
        // Uses the same start month as render(), so the period printed on the PDF matches its
        // figures.
        const domain::DateRange range = domain::fiscalYearOf(startMonthOf(m_context), year);
        exportYearEndPdf(m_context, m_shown,
                         domain::formatDateJa(range.start) + "〜" + domain::formatDateJa(range.end),
                         "KORVELA-year-end-" + std::to_string(year) + ".pdf");
    });
    connect(m_journal, &QPushButton::clicked, this, [this] {
        const int year = m_year->currentData().toInt();
        // Unlike the two exports above, the journal gets only the year's date range and not the
        // sheet in m_shown.
        openJournalExport(m_context, window(), domain::fiscalYearOf(startMonthOf(m_context), year));
    });
    connect(&m_context.data, &shell::DataStore::changed, this, &YearEndPage::refreshWhenShown);
    followSettingsAndLook(m_context.app);
}

// fillYears() must run first, since render() and renderClosingDay() read the selected year. It
// blocks the box's signals, so both are called here by hand, once each.
void YearEndPage::refresh() {
    fillYears();
    fillLineChoices();
    render();
    renderClosingDay();
}

// Runs on every refresh and on every change of year. An empty closing day means that nothing is
// closed; the reopen button is then hidden, as there is nothing to undo.
void YearEndPage::renderClosingDay() {
    const std::string closed = db::closedThrough(m_context.data.data().sharedSettings);
    m_closedNote->setText(closed.empty()
                              ? QStringLiteral("締め日はありません。どの記録も変更できます。")
                              : QStringLiteral("締め日: ") +
                                    QString::fromStdString(domain::formatDateJa(closed)) +
                                    QStringLiteral("（この日以前の記録は変更できません）"));
    m_reopen->setVisible(!closed.empty());
    // The day offered: the closing day, else the last day of the year on screen.
    const int year = m_year->currentData().toInt();
    // A closing day that is set wins over the year on screen. With none set and 2024 chosen, the
    // field offers the last day of 2024.
    setDateText(m_closingDay,
                !closed.empty() ? closed : domain::fiscalYearOf(startMonthOf(m_context), year).end);
}

namespace {

// One bulleted line for each kind of record, for the questions in moveClosingDay(). Each line
// starts with its own line break, so the text can follow straight after a colon. Kinds with a
// count of 0 are listed too.
std::string countsText(const domain::ClosedRecordCounts& c) {
    const auto line = [](const char* label, std::int64_t n) {
        return std::string("\n・") + label + " " + domain::formatYen(double(n), false) + "件";
    };
    return line("注文", c.orders) + line("経費", c.expenses) + line("生産ロット", c.lots) +
           line("在庫の動き", c.movements) + line("ねん出", c.draws);
}

// Both arguments count records up to a day, so their difference is what lies after the earlier day
// and up to the later one. With 120 orders up to the current closing day and 80 up to the new one,
// 40 become editable again.
domain::ClosedRecordCounts between(const domain::ClosedRecordCounts& upTo,
                                   const domain::ClosedRecordCounts& before) {
    // The values are matched by position, so their order has to follow the fields of
    // ClosedRecordCounts.
    return {upTo.orders - before.orders, upTo.expenses - before.expenses, upTo.lots - before.lots,
            upTo.movements - before.movements, upTo.draws - before.draws};
}

}  // namespace

// Sets, moves or, with an empty day, removes the closing day. The day is taken by value because
// the coroutine still needs it after the caller's text is gone. The questions and the frozen
// figures come before the write, so a refusal leaves everything as it was.
QCoro::Task<> YearEndPage::moveClosingDay(std::string day) {
    shell::AppContext& context = m_context;
    const domain::DataSnapshot& data = context.data.data();
    const std::string closed = db::closedThrough(data.sharedSettings);
    // Also covers an empty day when nothing is closed: no question is asked and nothing is
    // written.
    if (day == closed) co_return;
    const auto named = [](const std::string& d) { return domain::formatDateJa(d); };
    // Closing more of the past. Dates are year-month-day texts, so comparing them as text compares
    // them in time: from 2023-12-31 to 2024-12-31 comes here, while an earlier day or an empty one
    // goes to the branch below. An empty day must be ruled out here, because it is a request to
    // reopen.
    if (closed.empty() || (!day.empty() && day > closed)) {
        const std::string question =
            "締め日を" + named(day) + "にします。\n\nこの日以前の次の記録は、作成・変更・削除" +
            "できなくなります:" + countsText(domain::closedRecordCounts(data, day, context.clock)) +
            (day > domain::todayIso(context.clock)
                 ? "\n\nこの日はまだ来ていません。今日からこの日までの記録も、作成・変更・削除"
                   "できなくなります。"
                 : "") +
            "\n\n他の端末にも同期されます。よろしいですか？";
        // The count in this question covers everything up to the new day, including records that
        // an earlier closing day already locks. A future day adds a warning, since it would also
        // lock the records made from today on.
        if (!context.files.confirmAction(question)) co_return;
    } else {
        // The records after the new day and up to the old one. When the closing day is removed,
        // nothing stays closed, so empty counts are subtracted and all closed records are listed.
        const domain::ClosedRecordCounts reopened =
            between(domain::closedRecordCounts(data, closed, context.clock),
                    day.empty() ? domain::ClosedRecordCounts{}
                                : domain::closedRecordCounts(data, day, context.clock));
        const std::string first =
            (day.empty() ? "締め日を解除します。"
                         : "締め日を" + named(closed) + "から" + named(day) + "に戻します。") +
            "\n\n次の記録がまた変更できるようになります:" + countsText(reopened) +
            "\n\nよろしいですか？";
        // Reopening needs two separate yeses. The first question says which records open up, the
        // second warns that the amounts may no longer match the filed return. A no to either one
        // ends here, before anything is computed or saved.
        if (!context.files.confirmAction(first)) co_return;
        if (!context.files.confirmAction(
                "申告を終えた年度の記録を変えると、申告した金額と合わなくなります。\n\n本当に" +
                std::string(day.empty() ? "締め日を解除" : "締め日を戻") + "しますか？"))
            co_return;
    }
    // What the owner sees now is what the day files: the unit costs of the sales it closes and
    // the closing stock of each year it closes.
    const domain::FiledBooks filed =
        domain::fileBooks(data, closed, day, startMonthOf(context),
                          domain::readStockValuation(data.sharedSettings), context.clock);
    // The day and the filed books are copied into the write, so it does not depend on the page's
    // data while it runs. The busy button is the one that fits the action: the reopen button for a
    // removal, the close button for any other move, backward ones included.
    auto saving = saveShared(
        context, day.empty() ? m_reopen : m_close,
        [day, filed](db::Db& db) { db::setClosingDay(db, day, filed); }, "closing day save failed",
        QStringLiteral("締め日を保存できませんでした"),
        day.empty() ? QStringLiteral("締め日を解除しました")
                    : QStringLiteral("締め日を") + QString::fromStdString(named(day)) +
                          QStringLiteral("にしました"));
    co_await saving;
}

// Rebuilds the free-line text, the list of lines on offer and the table of categories from the
// shared settings. The list comes from the free lines, so a line the owner has named there can be
// picked for a category.
void YearEndPage::fillLineChoices() {
    const domain::DataSnapshot& data = m_context.data.data();
    const std::vector<std::string> freeLines = domain::readFreeLines(data.sharedSettings);
    QStringList names;
    for (const std::string& line : freeLines) names << qText(line);
    m_freeLines->setText(names.join(QStringLiteral("、")));
    m_lineModel->clear();
    auto* unset = new QStandardItem(QStringLiteral("（未設定・雑費）"));
    // Unset is stored as an empty text rather than as its label, so that saveLines() can compare
    // it with the default. It has to stay the first entry, because the delegate falls back to
    // index 0.
    unset->setData(QString(), Qt::UserRole);
    m_lineModel->appendRow(unset);
    for (const std::string& line : domain::statementExpenseLines(freeLines)) {
        auto* item = new QStandardItem(qText(line));
        item->setData(qText(line), Qt::UserRole);
        m_lineModel->appendRow(item);
    }
    const std::map<std::string, std::string> chosen =
        db::statementLineChoices(data.sharedSettings, data.categories);
    std::vector<std::string> categories;
    for (const ExpenseCategory& category : data.categories)
        if (category.name != domain::PURCHASE_CATEGORY) categories.push_back(category.name);
    // Rounds up: 19 categories give (19 + 2) / 3 = 7 rows, which leaves 2 of the 21 places blank.
    const int rows = (int(categories.size()) + LINES_PER_ROW - 1) / LINES_PER_ROW;
    m_lineChoices->clearContents();
    m_lineChoices->setRowCount(rows);
    for (int at = 0; at < int(categories.size()); ++at) {
        const std::string& category = categories[std::size_t(at)];
        auto* name = new QTableWidgetItem(qText(category));
        // Enabled but neither editable nor selectable, so the edit triggers never open a box on a
        // name.
        name->setFlags(Qt::ItemIsEnabled);
        // The stored choice or else the built-in default; no value means that the category has
        // neither and shows as unset.
        const std::optional<std::string> line = domain::statementLineOf(category, chosen);
        auto* choice = new QTableWidgetItem;
        choice->setData(CATEGORY_ROLE, qText(category));
        setLineChoice(choice, line ? qText(*line) : QString());
        m_lineChoices->setItem(at / LINES_PER_ROW, (at % LINES_PER_ROW) * 2, name);
        m_lineChoices->setItem(at / LINES_PER_ROW, (at % LINES_PER_ROW) * 2 + 1, choice);
    }
    // The cells of a short last row are not choices.
    for (int at = int(categories.size()); at < rows * LINES_PER_ROW; ++at)
        for (int c = 0; c < 2; ++c) {
            auto* none = new QTableWidgetItem;
            // With no flags these cells cannot be selected or edited, and as they carry no
            // CATEGORY_ROLE, saveLines() passes over them.
            none->setFlags(Qt::NoItemFlags);
            m_lineChoices->setItem(at / LINES_PER_ROW, (at % LINES_PER_ROW) * 2 + c, none);
        }
    // The rows must have their final heights before they are added up below. The sum of header,
    // frame and rows becomes the fixed height, which replaces scrolling.
    m_lineChoices->resizeRowsToContents();
    int height =
        m_lineChoices->horizontalHeader()->sizeHint().height() + 2 * m_lineChoices->frameWidth();
    for (int r = 0; r < rows; ++r) height += m_lineChoices->rowHeight(r);
    m_lineChoices->setFixedHeight(height);
}

// Rebuilds the list of years, newest first, keeps the owner's choice if it is still listed, and
// sets the method box to the stored valuation.
void YearEndPage::fillYears() {
    const domain::DataSnapshot& data = m_context.data.data();
    const int startMonth = startMonthOf(m_context);
    const int currentYear =
        domain::fiscalYearContaining(startMonth, domain::localToday(m_context.clock));
    // From the year of the first sale, lot or stock movement to the current one.
    std::string first = "9999-12-31";
    // The starting value lies later than any real record, so min() finds the earliest date. With
    // no records it stays in place, and the clamp below brings it back to the current year.
    for (const Order& o : data.orders) first = std::min(first, o.orderDate);
    for (const InventoryEntry& e : data.inventoryEntries) first = std::min(first, e.entryDate);
    const auto firstDay = domain::parseDate(first);
    // The clamp keeps the list between 1 and 31 years. A mistyped date far in the past cannot
    // flood the box, and a first record in the future still leaves the current year, so the box is
    // not empty after this method.
    const int firstYear =
        std::clamp(firstDay ? domain::fiscalYearContaining(startMonth, *firstDay) : currentYear,
                   currentYear - 30, currentYear);

    // Has to be read before clear(), which drops the selection.
    const QVariant chosen = m_year->currentData();
    // clear() and addItem() change the current index, and each change would run render() on a
    // half-filled list.
    const QSignalBlocker block(m_year);
    m_year->clear();
    for (int y = currentYear; y >= firstYear; --y)
        m_year->addItem(qText(fiscalYearLabel(startMonth, y)), y);
    // The year to file is the one that ended last, once the current one has a predecessor.
    const int index = chosen.isValid() ? m_year->findData(chosen) : -1;
    // Index 1 is last year, as the newest comes first. With 2025, 2024 and 2023 listed, 2024 is
    // selected; with only the current year, count() - 1 = 0 selects that one.
    m_year->setCurrentIndex(index >= 0 ? index : std::min(1, m_year->count() - 1));
    const bool average =
        domain::readStockValuation(data.sharedSettings) == domain::StockValuation::TotalAverage;
    m_method->setCurrentIndex(average ? 1 : 0);
}

// Lots and purchase expenses of the year that are not tied to each other: the same purchase
// recorded twice counts twice until the owner links them.
void YearEndPage::showPurchaseTies(const domain::PurchaseTies& ties) {
    const domain::DataSnapshot& data = m_context.data.data();
    // Keeps a long list short: the first three names are shown and the rest are counted, so five
    // names become three followed by 2件ほか.
    const auto some = [](QStringList names) {
        if (names.size() > 3) {
            const qsizetype more = names.size() - 3;
            names = names.mid(0, 3);
            names << QString::number(more) + QStringLiteral("件ほか");
        }
        return names.join(QStringLiteral("、"));
    };
    QStringList parts;
    if (!ties.unpaidLots.empty()) {
        QStringList names;
        for (const ProductionBatch* lot : ties.unpaidLots) {
            const Product* product = findProduct(data, lot->productId);
            // A lot whose product cannot be found is still listed, by its batch name and total
            // cost alone.
            names << (product ? qText(product->name) + QStringLiteral(" ・ ") : QString()) +
                         qText(lot->batchName) + QStringLiteral(" ") +
                         yen(domain::batchTotalCost(*lot));
        }
        parts << QStringLiteral("支払いの記録がないロット ") +
                     QString::number(ties.unpaidLots.size()) + QStringLiteral("件（") +
                     some(names) + QStringLiteral("）");
    }
    if (!ties.untiedPurchases.empty()) {
        QStringList names;
        for (const Expense* e : ties.untiedPurchases)
            names << qText(domain::formatDateJa(e->expenseDate)) + QStringLiteral(" ") +
                         (e->payee.empty() ? QString() : qText(e->payee) + QStringLiteral(" ")) +
                         yen(e->amount);
        parts << QStringLiteral("ロットを結んでいない商品仕入の経費 ") +
                     QString::number(ties.untiedPurchases.size()) + QStringLiteral("件（") +
                     some(names) + QStringLiteral("）");
    }
    // With nothing to report the label is hidden and the method returns, leaving the old text
    // unseen. The next call that finds something replaces it.
    m_ties->setVisible(!parts.isEmpty());
    if (parts.isEmpty()) return;
    m_ties->setText(parts.join(QStringLiteral("。")) +
                    QStringLiteral("。どちらも仕入に数えています。同じ仕入なら、経費の"
                                   "「支払うロット」でロットを選ぶと一度だけ数えます"));
}

// Computes the chosen year's figures once and spreads them over the tiles, the tables and the
// notes. It changes no stored data, so it can run as often as the year or the data change.
void YearEndPage::render() {
    const int fiscalStart = fiscalStartMonth(m_context);
    m_calendarNote->setVisible(fiscalStart != 1);
    m_calendarNote->setText(
        QStringLiteral("個人事業の青色申告決算書は暦年（1月1日〜12月31日）の金額です。年度の"
                       "開始月（%1月）はダッシュボードとレポートで使われます。")
            .arg(fiscalStart));
    // Until fillYears() has run there is no year to compute, so only the calendar note above is
    // set.
    if (m_year->count() == 0) return;
    const domain::DataSnapshot& data = m_context.data.data();
    const int year = m_year->currentData().toInt();
    const auto& settings = m_context.app.state().settings;
    const YearEndFigures figures =
        yearEndFigures(data, startMonthOf(m_context), year,
                       settings ? settings->companyName : std::string("KORVELA"), m_context.clock);
    // Kept for the exports as well as for the drawing below, so it must be replaced on each run,
    // before anything reads from it.
    m_shown = figures.sheet;
    const domain::CostOfSales& cost = m_shown.cost;
    m_opening->setValue(yen(cost.opening));
    m_purchases->setValue(yen(cost.purchases));
    m_closing->setValue(yen(cost.closing));
    // Below zero, the stock grew by more than the year's recorded purchases: stock came in
    // without a lot or a purchase expense. Said, not hidden.
    m_cost->setValue(yen(cost.cost), cost.cost < 0 ? "red" : "default");
    m_cost->setSubline(cost.cost < 0 ? QStringLiteral("仕入の記録より在庫が増えています")
                                     : QString());

    showPurchaseTies(domain::purchaseTies(data, figures.range, m_context.clock));

    // With sorting on, the table would move a row as soon as its cell in the sorted column is set,
    // and the row's remaining cells would land on another product. Sorting comes back after the
    // loop and then orders the whole table once.
    m_stock->setSortingEnabled(false);
    m_stock->setRowCount(int(figures.rows.size()));
    int missing = 0, negative = 0;
    const shell::Palette& palette = shell::currentPalette();
    for (int i = 0; i < int(figures.rows.size()); ++i) {
        const domain::ClosingStockRow& r = figures.rows[std::size_t(i)];
        // The sheet's stock list and figures.rows are read in step: the same index must mean the
        // same product in both.
        QString name = qText(m_shown.stock[std::size_t(i)].name);
        if (r.costMissing) name += QStringLiteral("（原価未設定）");
        if (r.negative) name += QStringLiteral("（在庫マイナス）");
        QTableWidgetItem* nameCell = new NameCell(name);
        nameCell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (r.costMissing || r.negative) nameCell->setForeground(palette.warning);
        m_stock->setItem(i, 0, nameCell);
        // The cell shows the quantity with its unit but sorts by the bare number.
        m_stock->setItem(
            i, 1, new AmountCell(QString::number(r.quantity) + QStringLiteral("個"), r.quantity));
        m_stock->setItem(i, 2, new AmountCell(yen(r.unitCost), r.unitCost));
        m_stock->setItem(i, 3, new AmountCell(yen(r.value), r.value));
        missing += r.costMissing ? 1 : 0;
        negative += r.negative ? 1 : 0;
    }
    m_stock->setSortingEnabled(true);
    fitListTable(m_stock, m_stock->rowCount(), 12);
    // The note starts by saying when the values are the ones saved with the closing day, because
    // they can then differ from what today's records would give.
    QString note = (figures.filed ? QStringLiteral("締め日に保存した値 ・ ") : QString()) +
                   qText(figures.range.start) + QStringLiteral("〜") + qText(figures.range.end) +
                   QStringLiteral(" ・ ") + qText(m_shown.methodLabel) + QStringLiteral(" ・ ") +
                   QString::number(figures.rows.size()) + QStringLiteral("品目 ・ 合計 ") +
                   yen(figures.closingTotal);
    if (missing > 0)
        note += QStringLiteral("。原価未設定の商品が ") + QString::number(missing) +
                QStringLiteral("件あり、0円で数えています");
    if (negative > 0)
        note += QStringLiteral("。在庫がマイナスの商品が ") + QString::number(negative) +
                QStringLiteral("件あり、0円で数えています");
    if (cost.cost < 0)
        note += QStringLiteral(
            "。売上原価がマイナスです: 年度の仕入（ロットと商品仕入の経費）より"
            "在庫が増えています。入庫した商品の仕入が記録されているか確かめてく"
            "ださい");
    m_stockNote->setText(note);

    const std::vector<domain::StatementMonth>& months = m_shown.months;
    // Two rows more than the months: one for own use and one for the total. Twelve months make 14
    // rows.
    m_months->setRowCount(int(months.size()) + 2);
    Yen revenue = 0, purchases = 0;
    for (int i = 0; i < int(months.size()); ++i) {
        const domain::StatementMonth& m = months[std::size_t(i)];
        // Takes the month from a text that starts with year and month: 2024-03 gives 03, and
        // stoi() drops the leading zero to show 3月.
        m_months->setItem(
            i, 0,
            tableCell(QString::number(std::stoi(m.month.substr(5, 2))) + QStringLiteral("月")));
        m_months->setItem(i, 1, new AmountCell(yen(m.revenue), m.revenue));
        m_months->setItem(i, 2, new AmountCell(yen(m.purchases), m.purchases));
        revenue += m.revenue;
        purchases += m.purchases;
    }
    // The form's row of goods taken for own use or given away, before the total.
    const int household = int(months.size());
    m_months->setItem(household, 0, tableCell(QStringLiteral("家事消費等")));
    m_months->setItem(household, 1, new AmountCell(yen(figures.household), figures.household));
    m_months->setItem(household, 2, new AmountCell(yen(0), 0));
    // Own use adds to the revenue total only; its purchase cell is a fixed 0. With monthly sales
    // of 1,000,000 and own use of 20,000, the total row shows 1,020,000.
    revenue += figures.household;
    m_months->setItem(household + 1, 0, tableCell(QStringLiteral("計")));
    m_months->setItem(household + 1, 1, new AmountCell(yen(revenue), revenue));
    m_months->setItem(household + 1, 2, new AmountCell(yen(purchases), purchases));
    fitListTable(m_months, m_months->rowCount(), 14);

    m_statement->setRowCount(int(m_shown.statementLines.size()));
    int row = 0;
    // The lines keep the order of the sheet, and isStatementTotal() picks the rows set in bold.
    for (const auto& [line, amount] : m_shown.statementLines)
        setRow(m_statement, row++, qText(line), amount, isStatementTotal(line));
    fitListTable(m_statement, m_statement->rowCount(), m_statement->rowCount());

    const domain::StatementExpenses& expenses = figures.expenses;
    QStringList unmapped;
    for (const std::string& c : expenses.unmapped) unmapped << qText(c);
    QString text;
    if (!unmapped.isEmpty())
        text = QStringLiteral("科目が決まっていないカテゴリー（雑費に含めています）: ") +
               unmapped.join(QStringLiteral("、"));
    // Expenses with no category at all are a separate case from categories without a line. Both
    // count as 雑費, and the full stop is put in only when both sentences appear.
    if (expenses.uncategorised > 0)
        text += (text.isEmpty() ? QString() : QStringLiteral("。")) +
                QStringLiteral("カテゴリーのない経費 ") + yen(expenses.uncategorised) +
                QStringLiteral(" も雑費に含めています");
    m_unmapped->setText(text);
    m_unmapped->setVisible(!text.isEmpty());
}

// Saves the line of each category and the free lines together. All the widgets are read before the
// write starts, so the write works on plain copies.
QCoro::Task<> YearEndPage::saveLines() {
    if (!m_saveLines->isEnabled()) co_return;
    // Only what differs from the defaults is stored: a later default reaches the rest.
    std::map<std::string, std::string> choices;
    for (int r = 0; r < m_lineChoices->rowCount(); ++r)
        for (int k = 0; k < LINES_PER_ROW; ++k) {
            const QTableWidgetItem* cell = m_lineChoices->item(r, k * 2 + 1);
            // Skips the blank cells at the end of a short last row, which carry no category.
            if (!cell || !cell->data(CATEGORY_ROLE).isValid()) continue;
            const std::string category = cell->data(CATEGORY_ROLE).toString().toStdString();
            const std::string line = cell->data(Qt::UserRole).toString().toStdString();
            const std::optional<std::string> fallback = domain::statementLineOf(category, {});
            // An empty line is stored as well if the category has a default. Otherwise a category
            // that the owner has set back to unset would return to its default at the next load.
            if (line != fallback.value_or("")) choices[category] = line;
        }
    const std::string text =
        db::statementLineChoicesText(choices, m_context.data.data().categories);
    // Splits at the Japanese comma, at both widths of the ordinary comma and at line breaks, then
    // trims. A doubled or trailing comma gives an empty piece, which is dropped.
    std::vector<std::string> freeLines;
    for (const QString& name :
         m_freeLines->text().split(QRegularExpression(QStringLiteral("[、,，\\n]"))))
        if (!name.trimmed().isEmpty()) freeLines.push_back(name.trimmed().toStdString());
    // Checked before anything is written, so one name too many also holds back the category
    // choices; the owner shortens the list and saves again.
    if (freeLines.size() > domain::MAX_FREE_LINES) {
        m_context.showToast(QStringLiteral("error"), QStringLiteral("自由記入の科目は6つまでです"));
        co_return;
    }
    const std::string free = domain::freeLinesText(freeLines);
    auto saving = saveShared(
        m_context, m_saveLines,
        [text, free](db::Db& db) {
            // One transaction for both settings, because a category can point to a free line: if
            // only one of them were written, choices and line names could disagree.
            db.writeTransaction([&] {
                db::setSharedSetting(db, db::STATEMENT_LINES_KEY, text);
                db::setSharedSetting(db, std::string(domain::STATEMENT_FREE_LINES_KEY), free);
            });
        },
        "statement lines save failed", QStringLiteral("科目の保存に失敗しました"),
        QStringLiteral("科目を保存しました"));
    co_await saving;
}

// Runs when the owner picks a method in the box. It does the same steps as saveShared(), but
// without a button to keep busy.
QCoro::Task<> YearEndPage::saveMethod() {
    const std::string value = m_method->currentData().toString().toStdString();
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    try {
        // Started into a local: GCC 12 destroys temporaries of a co_await expression twice.
        auto saving = context.write([&db, value] {
            // The value was copied out of the box beforehand, so the write does not touch the
            // widget.
            db::setSharedSetting(db, std::string(domain::STOCK_VALUATION_KEY), value);
        });
        co_await saving;
    } catch (const std::exception& e) {
        qWarning("valuation save failed %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("評価方法の保存に失敗しました"),
                          QString::fromUtf8(e.what()));
        co_return;
    }
    // Reached only after a successful write, as the failure branch has already returned. The
    // settings are read again so that later calculations use the new method.
    auto refreshing = context.data.refreshSharedSettings();
    co_await refreshing;
    context.showToast(QStringLiteral("success"), QStringLiteral("評価方法を保存しました"),
                      QStringLiteral("全端末に同期されます"));
}

}  // namespace korvela::screens
