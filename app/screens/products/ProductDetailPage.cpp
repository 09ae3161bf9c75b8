/*
 * Builds the page of the selected product: earnings per piece, break-even, totals and a monthly
 * chart, followed by editors for cost items and production lots. ProductDetailPage::render()
 * throws the figures away and builds them anew when the selection or the data version changes,
 * while the two editors live as long as the page and receive new data through setProduct(). The
 * cost editor and the lot dialog share the row helpers at the top, which find their rows by object
 * name. Saves and deletes write to the database and then refresh the products; the new data
 * version is what brings the result back through render().
 */
#include "ProductDetailPage.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <cmath>

#include "AppContext.h"
#include "Charts.h"
#include "CostModel.h"
#include "DateField.h"
#include "Dates.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "ListCells.h"
#include "Palette.h"
#include "ProductFigures.h"
#include "ProductFormDialog.h"
#include "Repositories.h"
#include "Theme.h"
#include "Validation.h"
#include "Widgets.h"
#include "YearEnd.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// Takes a double, for amounts that are not whole yen, such as expenses divided by pieces sold and
// chart values.
QString yenText(double amount) {
    return QString::fromStdString(domain::formatYen(amount));
}

QString percentText(double pct, int decimals = 2) {
    return QString::fromStdString(domain::formatPercent(pct, decimals));
}

// Zero counts as good: only a loss is "red".
const char* signTone(Yen value) {
    return value >= 0 ? "emerald" : "red";
}

// A row of an editor: label, amount and "削除".
QWidget* costRow(const QString& label, const QString& amount, const QString& labelPlaceholder,
                 QWidget* parent, const std::function<void()>& changed) {
    auto* row = new QWidget(parent);
    // This name marks a live row. rowValues(), orderRowsForTab() and the removal below rely on it,
    // as they do on the names of the two fields and the button.
    row->setObjectName(QStringLiteral("costRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLineEdit* name = textField(QStringLiteral("rowLabel"), labelPlaceholder, row);
    name->setText(label);
    QLineEdit* value = numberField(amount, QStringLiteral("rowAmount"), row);
    value->setPlaceholderText(QStringLiteral("円"));
    value->setMaximumWidth(120);
    QPushButton* remove = makeButton(QStringLiteral("削除"), "ghost", "small", row);
    remove->setObjectName(QStringLiteral("rowRemove"));
    layout->addWidget(name, 1);
    layout->addWidget(value);
    layout->addWidget(remove);
    // Connected after the initial texts are set, so filling a row does not call changed(). The
    // addRow() methods therefore update their figures themselves once the row is in the layout.
    QObject::connect(value, &QLineEdit::textChanged, row, [changed] { changed(); });
    QObject::connect(name, &QLineEdit::textChanged, row, [changed] { changed(); });
    // The row cannot be deleted at once, because its own button is still sending the signal, and
    // until deleteLater() takes effect it stays in the layout. Renaming it before changed() keeps
    // rowValues() from counting it: with rows of 500 and 120, removing the second gives 500
    // straight away.
    QObject::connect(remove, &QPushButton::clicked, row, [row, changed] {
        row->hide();
        row->deleteLater();
        row->setObjectName(QStringLiteral("removedRow"));
        changed();
    });
    return row;
}

// What one row holds as typed, neither trimmed nor checked; the callers decide how to read it.
struct RowValues {
    QString label;
    QString amount;
};

// Reads the live rows from top to bottom, and that order is also the order in which they are saved
// and compared. Layout items without a widget and rows already removed but not yet deleted are
// skipped.
std::vector<RowValues> rowValues(QVBoxLayout* rows) {
    std::vector<RowValues> values;
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* row = rows->itemAt(i)->widget();
        if (!row || row->objectName() != QLatin1String("costRow")) continue;
        values.push_back({row->findChild<QLineEdit*>(QStringLiteral("rowLabel"))->text(),
                          row->findChild<QLineEdit*>(QStringLiteral("rowAmount"))->text()});
    }
    return values;
}

// The first row that would not be stored as shown: an amount that is not a whole number of
// yen in range, or an amount without a label (the total would count it, the save drop it).
std::optional<QString> costRowsProblem(const std::vector<RowValues>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString name = QStringLiteral("%1行目の金額").arg(i + 1);
        const FieldReading amount = readField(rows[i].amount, name, 0, domain::MAX_YEN);
        if (amount.error) return amount.error;
        // Only an amount above 0 needs a label, so a freshly added row with an amount of 0 passes.
        // A row with 500 and no label is refused, and the message counts rows from 1, so index 0
        // is reported as "1行目".
        if (amount.value > 0 && rows[i].label.trimmed().isEmpty())
            return QStringLiteral("%1行目の項目名を入力してください").arg(i + 1);
        // The length is taken after trimming, as the label is saved, and counts UTF-16 units: a
        // character outside the basic plane counts as two.
        if (rows[i].label.trimmed().size() > 60)
            return QStringLiteral("%1行目の項目名は60文字以内で入力してください").arg(i + 1);
    }
    return std::nullopt;
}

// Rows are made after the buttons below them: Tab goes `before` → each row's label, amount
// and "削除" in screen order → `next`.
void orderRowsForTab(QVBoxLayout* rows, QWidget* before, QWidget* next) {
    // Without `before`, the rows follow whatever comes before `next` on the screen.
    const auto inRow = [](QWidget* w) {
        return w->parentWidget() && w->parentWidget()->objectName() == QLatin1String("costRow");
    };
    // Earlier calls have already put the existing rows in front of `next`, so the widget just
    // before it may belong to a row. The walk goes back until it leaves the rows; starting from a
    // row's own widget would chain the rows onto themselves. The comparison with `next` ends the
    // walk if the focus chain, which is a ring, comes round again.
    if (!before && next) {
        before = next->previousInFocusChain();
        while (before && before != next && inRow(before)) before = before->previousInFocusChain();
    }
    // Links are made pair by pair, with `previous` moving along. For two rows the result is
    // before, label 1, amount 1, remove 1, label 2, amount 2, remove 2, next. With no rows,
    // `before` is linked directly to `next`.
    QWidget* previous = before;
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* row = rows->itemAt(i)->widget();
        if (!row || row->objectName() != QLatin1String("costRow")) continue;
        for (QWidget* w :
             {static_cast<QWidget*>(row->findChild<QLineEdit*>(QStringLiteral("rowLabel"))),
              static_cast<QWidget*>(row->findChild<QLineEdit*>(QStringLiteral("rowAmount"))),
              static_cast<QWidget*>(row->findChild<QPushButton*>(QStringLiteral("rowRemove")))}) {
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    if (previous && next) QWidget::setTabOrder(previous, next);
}

// A row added by its button is typed into at once.
void focusLastRow(QVBoxLayout* rows) {
    if (rows->count() == 0) return;
    if (QWidget* row = rows->itemAt(rows->count() - 1)->widget())
        if (auto* label = row->findChild<QLineEdit*>(QStringLiteral("rowLabel"))) label->setFocus();
}

QWidget* trendChart(const std::vector<domain::TimeBucket>& trend, QWidget* parent) {
    const shell::Palette& palette = shell::currentPalette();
    QChart* chart = plainChart();
    // Both start at 0, so the zero line is part of the value axis. With values from 200 to 900 the
    // range is 0 to 900; a month with a loss of 300 makes it -300 to 900.
    double low = 0, high = 0;
    // Each curve names the TimeBucket field it draws through a member pointer, so one loop serves
    // all three. Another curve needs an entry here, and a line in the tooltip text below if it is
    // to be named there.
    const struct {
        const char* name;
        QColor color;
        Yen domain::TimeBucket::*value;
    } lines[] = {{"売上", palette.text, &domain::TimeBucket::revenue},
                 {"利益", palette.positive, &domain::TimeBucket::profit},
                 {"経費", palette.warning, &domain::TimeBucket::expense}};
    for (const auto& line : lines) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf8(line.name));
        series->setPen(QPen(line.color, 2));
        series->setPointsVisible(true);
        for (std::size_t i = 0; i < trend.size(); ++i) {
            const double v = double(trend[i].*line.value);
            series->append(double(i), v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        chart->addSeries(series);
        QObject::connect(
            series, &QLineSeries::hovered, series, [trend](const QPointF& point, bool state) {
                if (!state) return QToolTip::hideText();
                // The x value of a point is its month's index, so the nearest whole number gives
                // the month: 1.8 becomes 2. A position left of the first month can round to a
                // negative number, which turns into a huge unsigned value and is caught by the
                // same bounds check as one past the end.
                const auto i = std::size_t(std::lround(point.x()));
                if (i >= trend.size()) return;
                const domain::TimeBucket& b = trend[i];
                QToolTip::showText(QCursor::pos(),
                                   monthLabel(b.date) + QStringLiteral("\n売上 ") +
                                       yenText(double(b.revenue)) + QStringLiteral("\n利益 ") +
                                       yenText(double(b.profit)) + QStringLiteral("\n経費 ") +
                                       yenText(double(b.expense)));
            });
    }
    QStringList labels;
    for (const domain::TimeBucket& b : trend) labels << monthLabel(b.date);
    QCategoryAxis* months = indexAxis(chart, labels, 0.3);
    // Made after the loop, since the range is known only when all three curves have been read.
    // Both axes have to be added to the chart before a series can be attached to them.
    QCategoryAxis* amounts = yenAxis(low, high);
    chart->addAxis(months, Qt::AlignBottom);
    chart->addAxis(amounts, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(months);
        series->attachAxis(amounts);
    }
    return chartView(chart, QStringLiteral("trendChart"), 260, parent);
}

}  // namespace

// ---- cost items -----------------------------------------------------------------------

CostItemsEditor::CostItemsEditor(shell::AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("costItemsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    layout->addLayout(m_rows);
    // Shown while there are no rows; updateTotal() switches it.
    m_empty =
        makeLabel(QStringLiteral("原価項目がありません。「項目を追加」から 本体仕入・印刷・タグ "
                                 "などを登録してください"),
                  "hint", this);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    QPushButton* add = makeButton(QStringLiteral("項目を追加"), "outline", "small", this);
    add->setObjectName(QStringLiteral("addCostItem"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(add);
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* foot = new QHBoxLayout;
    foot->addWidget(makeLabel(QStringLiteral("1個あたり商品原価"), "hint", this));
    m_total = makeLabel({}, "cardTitle", this);
    m_total->setObjectName(QStringLiteral("costItemsTotal"));
    foot->addWidget(m_total);
    foot->addStretch(1);
    m_save = makeButton(QStringLiteral("保存"), "default", "small", this);
    m_save->setObjectName(QStringLiteral("saveCostItems"));
    foot->addWidget(m_save);
    layout->addLayout(foot);
    // Sales of the closed books keep the cost they were filed with.
    m_filedNote = makeLabel(QStringLiteral("締め日以前の売上の原価は変わりません（締め日に"
                                           "保存した原価のままです）"),
                            "hint", this);
    m_filedNote->setObjectName(QStringLiteral("filedCostNote"));
    m_filedNote->setWordWrap(true);
    layout->addWidget(m_filedNote);
    connect(add, &QPushButton::clicked, this, [this] {
        addRow({}, {});
        focusLastRow(m_rows);
    });
    connect(m_save, &QPushButton::clicked, this, &CostItemsEditor::save);
    // Runs last because it needs the rows layout, the total and the empty hint. With no rows and
    // no stored items yet it also clears the leave guard.
    updateTotal();
}

void CostItemsEditor::setProduct(RecordId productId, const std::vector<ProductCostItem>& items) {
    // The note appears only for a product that has a filed cost.
    m_filedNote->setVisible(m_context.data.data().filed.filedCostOf(productId));
    // A refresh of the same product keeps what is being typed.
    const bool typing = productId == m_productId && typed() != stored();
    m_productId = productId;
    m_items = items;
    if (!typing) showStored();
    // Also compares the kept rows with the new items. If 300 was stored and 350 was typed and
    // saved, the refresh brings 350: the rows count as typed and stay, they now equal m_items, and
    // the leave guard goes away.
    updateTotal();
}

void CostItemsEditor::showStored() {
    clearLayout(m_rows);
    for (const ProductCostItem& item : m_items)
        addRow(qText(item.label), QString::number(item.unitAmount));
}

// The stored items in the form typed() gives the rows, one "label, tab, amount" text each, so that
// comparing two lists tells whether anything is unsaved. Both sides have to be changed together.
// The order counts as well.
QStringList CostItemsEditor::stored() const {
    QStringList rows;
    for (const ProductCostItem& item : m_items)
        rows << qText(item.label) + QLatin1Char('\t') + QString::number(item.unitAmount);
    return rows;
}

QStringList CostItemsEditor::typed() const {
    QStringList rows;
    for (const RowValues& row : rowValues(m_rows)) {
        const QString label = row.label.trimmed();
        // A row that is blank in both fields is not a change, so pressing the add button and
        // leaving again raises no question. A row with only one field filled does count.
        if (label.isEmpty() && row.amount.trimmed().isEmpty()) continue;
        // The amount goes through fieldWhole() and back to text, so two spellings of the same
        // number compare as equal.
        rows << label + QLatin1Char('\t') + QString::number(fieldWhole(row.amount));
    }
    return rows;
}

// Keeps the app's leave guard in step with the rows. updateTotal() calls it after each edit, so
// typing a value back to what was stored removes the guard again.
void CostItemsEditor::guardChanges() {
    if (typed() == stored()) {
        m_context.app.clearLeaveGuard();
        return;
    }
    // The guard is held by the app and may be called after the editor is gone; it then lets the
    // user leave.
    const QPointer<CostItemsEditor> self(this);
    m_context.app.setLeaveGuard([self] {
        if (!self) return true;
        // The answer is the position of the button: 0 saves, 1 discards, and anything else keeps
        // the user on the page. The guard returns true when leaving may go on.
        const int answer = self->m_context.files.chooseAction("変更を保存せずに閉じますか？",
                                                              "保存", "破棄", "キャンセル");
        if (answer == 1) {
            self->showStored();  // dropped: the rows read as stored again
            return true;
        }
        if (answer != 0) return false;
        // Saved on the way out; rows a save refuses keep the owner on the page.
        if (costRowsProblem(rowValues(self->m_rows))) {
            // save() meets the same problem, shows it as a toast and stops before writing, so
            // calling it here serves to tell the user why the page stays.
            self->save();
            return false;
        }
        // The save is started but not awaited. It has copied the product id and the items before
        // its first wait, so moving on to another product does not change what is written.
        self->save();
        return true;
    });
}

void CostItemsEditor::addRow(const QString& label, const QString& amount) {
    // The callback runs on each edit and on removal, which keeps the total, the empty hint and the
    // leave guard current.
    m_rows->addWidget(costRow(label, amount, QStringLiteral("項目名（例: 本体仕入）"), this,
                              [this] { updateTotal(); }));
    auto* add = findChild<QPushButton*>(QStringLiteral("addCostItem"));
    // Passing no `before` lets the helper find whatever precedes the rows on the page. The next
    // call then continues from the add button to the save button, because cost rows are created
    // later than both and would otherwise come after them in the Tab order.
    orderRowsForTab(m_rows, nullptr, add);
    QWidget::setTabOrder(add, m_save);
    updateTotal();
}

// Recomputes everything that depends on the rows. Amounts without a label are added too, so rows
// of 500 and 120 show 620 even while one label is missing; save() refuses that state.
void CostItemsEditor::updateTotal() {
    Yen total = 0;
    const auto rows = rowValues(m_rows);
    for (const RowValues& row : rows) total += fieldWhole(row.amount);
    m_total->setText(yen(total));
    m_empty->setVisible(rows.empty());
    guardChanges();
}

QCoro::Task<> CostItemsEditor::save() {
    // A disabled button means a save is in progress, so further calls end here.
    if (!m_save->isEnabled()) co_return;
    if (const auto problem = costRowsProblem(rowValues(m_rows))) {
        m_context.showToast(QStringLiteral("error"), *problem);
        co_return;
    }
    std::vector<CostItemInput> items;
    Yen shown = 0;
    for (const RowValues& row : rowValues(m_rows)) {
        shown += fieldWhole(row.amount);
        // After the check above, a row skipped here has no amount above 0. The sum in `shown`
        // therefore equals the sum of the items that are written, and the toast can report it as
        // the cost per piece.
        if (row.label.trimmed().isEmpty() || fieldWhole(row.amount) <= 0) continue;
        items.push_back({row.label.trimmed().toStdString(), fieldWhole(row.amount)});
    }
    // An empty list is refused, so the stored items are not replaced by nothing.
    if (items.empty()) {
        m_context.showToast(QStringLiteral("error"), QStringLiteral("原価項目を入力してください"));
        co_return;
    }
    // From here on the work uses local copies and references to the context, not members. The
    // editor may be gone or show another product by the time the save finishes, and code after the
    // wait must not read through `this`.
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    const RecordId productId = m_productId;
    auto saving = runSave(context, m_save,
                          [&db, productId, items] { db::replaceCostItems(db, productId, items); },
                          "cost items save failed", {});
    // The awaited result is set when the save failed. The rows are left as typed, and no refresh
    // is started.
    if (co_await saving) {
        context.showToast(QStringLiteral("error"), QStringLiteral("商品原価の保存に失敗しました"));
        co_return;
    }
    context.showToast(QStringLiteral("success"), QStringLiteral("商品原価を保存しました"),
                      QStringLiteral("1個あたり ") + yen(shown));
    auto refreshing = context.data.refreshProducts();
    co_await refreshing;
}

// ---- lots -------------------------------------------------------------------------------

LotDialog::LotDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("＋ ロットを追加"),
            QStringLiteral(
                "生産ロットごとの数量とコストを登録します。1枚あたり原価は自動計算されます。"),
            false, parent),
      m_context(context) {
    setObjectName(QStringLiteral("lotDialog"));
    m_name = textField(QStringLiteral("lotNameInput"), QStringLiteral("第1ロット"), this);
    m_quantity = signedNumberField(QStringLiteral("lotQuantityInput"), QStringLiteral("100"), this);
    m_day = dateField(QStringLiteral("lotDateInput"), this);
    m_note = multiLineField(QStringLiteral("lotNoteInput"), 2, this);
    m_note->setPlaceholderText(QStringLiteral("生産時期など"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->addWidget(new shell::Field(QStringLiteral("ロット名"), m_name), 0, 0);
    grid->addWidget(new shell::Field(QStringLiteral("数量 (枚)"), m_quantity), 0, 1);
    grid->addWidget(new shell::Field(QStringLiteral("製造・仕入日"), m_day), 0, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    body()->addLayout(grid);

    body()->addWidget(makeLabel(QStringLiteral("コスト項目"), "fieldLabel", this));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    body()->addLayout(m_rows);
    m_empty =
        makeLabel(QStringLiteral("製造費・印刷・タグ・送料 などを追加してください"), "hint", this);
    body()->addWidget(m_empty);
    QPushButton* add = makeButton(QStringLiteral("項目を追加"), "outline", "small", this);
    add->setObjectName(QStringLiteral("addLotCost"));
    auto* addRowLayout = new QHBoxLayout;
    addRowLayout->addWidget(add);
    addRowLayout->addStretch(1);
    body()->addLayout(addRowLayout);
    body()->addWidget(new shell::Field(QStringLiteral("メモ"), m_note));

    auto* summary = new QFrame(this);
    summary->setProperty("role", QStringLiteral("summary"));
    auto* figures = new QGridLayout(summary);
    figures->setContentsMargins(14, 10, 14, 10);
    figures->addWidget(makeLabel(QStringLiteral("ロット合計"), "statLabel", summary), 0, 0);
    figures->addWidget(makeLabel(QStringLiteral("1枚あたり原価（自動計算）"), "statLabel", summary),
                       0, 1);
    m_total = makeLabel({}, "cardTitle", summary);
    m_total->setObjectName(QStringLiteral("lotTotal"));
    m_perPiece = makeLabel({}, "cardTitle", summary);
    m_perPiece->setObjectName(QStringLiteral("lotPerPiece"));
    figures->addWidget(m_total, 1, 0);
    figures->addWidget(m_perPiece, 1, 1);
    body()->addWidget(summary);

    m_error = addErrorLine();
    m_save = addCancelAndSave(QStringLiteral("保存"));
    connect(add, &QPushButton::clicked, this, [this] {
        addRow({}, {});
        focusLastRow(m_rows);
    });
    // The quantity changes the cost per piece, so it updates the figures just as the cost rows do.
    connect(m_quantity, &QLineEdit::textChanged, this, &LotDialog::updateFigures);
    connect(m_save, &QPushButton::clicked, this, &LotDialog::save);
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
}

// Fills the dialog for one opening: with a lot it edits that lot, without one it starts a new lot
// dated today. The dialog is reused, so each field has to be set in both cases; one left out would
// show the text of the previous opening.
void LotDialog::setLot(RecordId productId, std::optional<ProductionBatch> lot) {
    m_productId = productId;
    m_lot = std::move(lot);
    setTitle(m_lot ? QStringLiteral("ロットを編集") : QStringLiteral("＋ ロットを追加"));
    m_name->setText(m_lot ? qText(m_lot->batchName) : QString());
    m_quantity->setText(m_lot ? QString::number(m_lot->quantity) : QString());
    setDateText(m_day, m_lot ? domain::lotDate(*m_lot, m_context.clock)
                             : domain::todayIso(m_context.clock));
    m_note->setPlainText(m_lot ? qText(m_lot->note) : QString());
    // The rows of the previous opening have to go first. For a new lot none are added, and the
    // final updateFigures() call brings the empty hint back.
    clearLayout(m_rows);
    if (m_lot)
        for (const BatchCostItem& item : m_lot->costItems)
            addRow(qText(item.label), QString::number(item.amount));
    m_error->hide();
    updateFigures();
    m_name->setFocus();
}

void LotDialog::addRow(const QString& label, const QString& amount) {
    m_rows->addWidget(costRow(label, amount, QStringLiteral("項目名（例: 製造費）"), this,
                              [this] { updateFigures(); }));
    auto* add = findChild<QPushButton*>(QStringLiteral("addLotCost"));
    // The rows follow the date field and lead to the add button, and the next call goes on from
    // there to the note, matching the order on the screen.
    orderRowsForTab(m_rows, m_day, add);
    QWidget::setTabOrder(add, m_note);
    updateFigures();
}

void LotDialog::updateFigures() {
    Yen total = 0;
    const auto rows = rowValues(m_rows);
    for (const RowValues& row : rows) total += fieldWhole(row.amount);
    const double quantity = fieldNumber(m_quantity->text());
    m_total->setText(yen(total));
    // The average is rounded half up to whole yen: 1000 yen for 16 pieces is 62.5 and shows 63. An
    // empty, zero or negative quantity shows 0 instead of dividing by it.
    m_perPiece->setText(yen(quantity > 0 ? domain::roundHalfUp(double(total) / quantity) : Yen{0}));
    m_empty->setVisible(rows.empty());
}

// Checks the fields one by one and stops at the first problem, which is shown in the dialog's
// error line. Once everything passes, it copies the input, creates or updates the lot and hands
// the outcome to finishSave().
QCoro::Task<> LotDialog::save() {
    if (!m_save->isEnabled()) co_return;
    const auto fail = [this](const QString& text) {
        m_error->setText(text);
        m_error->show();
    };
    // Clears the message of the previous attempt, so one already solved does not stay beside a new
    // try.
    m_error->hide();
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return fail(QStringLiteral("ロット名は必須です"));
    if (name.size() > 60) co_return fail(QStringLiteral("ロット名は60文字以内で入力してください"));
    // At least one piece is required, so the cost per piece of a saved lot can be divided by its
    // quantity.
    const FieldReading quantity =
        readField(m_quantity->text(), QStringLiteral("数量"), 1, domain::MAX_QUANTITY);
    if (quantity.error) co_return fail(*quantity.error);
    if (const auto problem = dateProblem(m_day, QStringLiteral("製造・仕入日")))
        co_return fail(*problem);
    if (const auto problem = costRowsProblem(rowValues(m_rows))) co_return fail(*problem);
    if (m_note->toPlainText().size() > 1000)
        co_return fail(QStringLiteral("メモは1000文字以内で入力してください"));
    // A lot counts on the day it was made: said here, the writer refuses it all the same.
    const std::string day = dateText(m_day);
    // When editing, both the new day and the day the lot had before are checked: moving a lot
    // affects the period it leaves as well as the one it enters. A new lot has no earlier day and
    // passes an empty text.
    if (const auto refusal = closedBooksRefusal(
            m_context, {day, m_lot ? domain::lotDate(*m_lot, m_context.clock) : std::string()}))
        co_return fail(*refusal);

    BatchInput input;
    input.productId = m_productId;
    input.batchName = name.toStdString();
    input.quantity = quantity.value;
    input.note = m_note->toPlainText().toStdString();
    input.producedOn = day;
    // Amounts without a label were refused above, so the rows left out here add nothing to the
    // total shown. Unlike the cost items of the product, a lot may be saved without any cost rows.
    for (const RowValues& row : rowValues(m_rows))
        if (!row.label.trimmed().isEmpty() && fieldWhole(row.amount) > 0)
            input.costItems.push_back({row.label.trimmed().toStdString(), fieldWhole(row.amount)});

    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // Taken before the wait, so the choice between update and create, and the message that
    // follows, stay those of the lot this save began with, even if m_lot is set again.
    const std::optional<RecordId> editing =
        m_lot ? std::optional<RecordId>(m_lot->id) : std::nullopt;
    auto saving = runSave(context, m_save,
                          [&db, input, editing] {
                              if (editing)
                                  db::updateBatch(db, *editing, input);
                              else
                                  db::createBatch(db, input);
                          },
                          "lot save failed", {});
    // The result of runSave() is set on failure, hence the negation. finishSave() gets either no
    // error or the text to show, together with the refresh to run.
    const bool saved = !co_await saving;
    auto finishing = finishSave(
        context, this, m_error,
        saved ? std::nullopt : std::optional(QStringLiteral("ロットの保存に失敗しました")),
        editing ? QStringLiteral("ロットを更新しました") : QStringLiteral("ロットを登録しました"),
        {}, [&context] { return context.data.refreshProducts(); });
    co_await finishing;
}

BatchesEditor::BatchesEditor(shell::AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("batchesEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    layout->addLayout(m_list);
    QPushButton* add = makeButton(QStringLiteral("ロットを追加"), "outline", "small", this);
    add->setObjectName(QStringLiteral("addLot"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(add);
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(add, &QPushButton::clicked, this, [this] { openLot(std::nullopt); });
}

void BatchesEditor::openLot(std::optional<ProductionBatch> lot) {
    // Made on first use and kept for later openings. By then window() gives the window the page
    // sits in, which need not be so while the editor is being constructed.
    if (!m_dialog) m_dialog = new LotDialog(m_context, window());
    m_dialog->setLot(m_productId, std::move(lot));
    m_dialog->open();
}

// Lists the lots from scratch on each call. Nothing is typed into this list, since editing happens
// in the dialog, so unlike the cost items there is no input to keep.
void BatchesEditor::setProduct(RecordId productId, const std::vector<ProductionBatch>& lots) {
    m_productId = productId;
    clearLayout(m_list);
    if (lots.empty()) {
        QLabel* empty = makeLabel(
            QStringLiteral("ロット（生産単位）がありません。生産ロットごとに原価を記録できます"),
            "hint", this);
        empty->setWordWrap(true);
        m_list->addWidget(empty);
    }
    for (const ProductionBatch& lot : lots) {
        // The buttons, texts and sums of one lot are children of its box, so removing the box
        // removes them with it.
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("lotRow"));
        box->setProperty("role", QStringLiteral("summary"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->addWidget(makeLabel(qText(lot.batchName), "cardTitle", box));
        head->addStretch(1);
        QPushButton* edit = makeButton(QStringLiteral("編集"), "ghost", "small", box);
        edit->setObjectName(QStringLiteral("editLot"));
        QPushButton* remove = makeButton(QStringLiteral("削除"), "ghost", "small", box);
        remove->setObjectName(QStringLiteral("deleteLot"));
        head->addWidget(edit);
        head->addWidget(remove);
        layout->addLayout(head);
        // Date and quantity are joined by "・", and the note follows only when there is one, so the
        // line does not end in a lone separator.
        QLabel* facts = makeLabel(
            qText(domain::formatDateJa(domain::lotDate(lot, m_context.clock))) +
                QStringLiteral("・") + QString::number(lot.quantity) + QStringLiteral("枚") +
                (lot.note.empty() ? QString() : QStringLiteral("・") + qText(lot.note)),
            "hint", box);
        facts->setObjectName(QStringLiteral("lotFacts"));
        layout->addWidget(facts);
        for (const BatchCostItem& item : lot.costItems)
            layout->addWidget(makeLabel(qText(item.label) + QStringLiteral(" ") + yen(item.amount),
                                        nullptr, box));
        const Yen total = domain::batchTotalCost(lot);
        // Uses the same half-up rounding as the dialog, so the cost per piece seen while typing is
        // the one listed after saving. A lot without pieces shows 0.
        QLabel* sum = makeLabel(
            QStringLiteral("ロット合計 ") + yen(total) + QStringLiteral(" ・ 1枚あたり ") +
                yen(lot.quantity > 0 ? domain::roundHalfUp(double(total) / double(lot.quantity))
                                     : Yen{0}),
            "fieldLabel", box);
        sum->setObjectName(QStringLiteral("lotSum"));
        layout->addWidget(sum);
        // The expenses that pay it: the purchase counts once, as the lot's cost.
        QStringList paid;
        for (const Expense& e : m_context.data.data().expenses)
            if (e.batchId == lot.id)
                paid << QStringLiteral("支払い ") + yen(e.amount) + QStringLiteral("（") +
                            qText(domain::formatDateJa(e.expenseDate)) +
                            (e.payee.empty() ? QString() : QStringLiteral("・") + qText(e.payee)) +
                            QStringLiteral("）");
        QLabel* payments = makeLabel(
            paid.isEmpty() ? QStringLiteral("支払いの記録なし") : paid.join(QLatin1Char('\n')),
            "hint", box);
        payments->setObjectName(QStringLiteral("lotPayments"));
        payments->setWordWrap(true);
        layout->addWidget(payments);
        m_list->addWidget(box);
        // The lot is captured by value, because the list it came from need not exist when the
        // button is pressed. The copy stays current because each reload builds new boxes.
        connect(edit, &QPushButton::clicked, this, [this, lot] { openLot(lot); });
        // `this->` is needed here: the local button named `remove` hides the method of the same
        // name.
        connect(remove, &QPushButton::clicked, this, [this, lot] { this->remove(lot); });
    }
}

// The lot is taken by value, so the coroutine holds its own copy while it waits. The refresh that
// follows rebuilds the list and destroys the button whose handler held the original.
QCoro::Task<> BatchesEditor::remove(ProductionBatch lot) {
    shell::AppContext& context = m_context;
    auto deleting = confirmAndDelete(
        context, domain::lotDate(lot, context.clock), "「" + lot.batchName + "」を削除しますか？",
        [&db = context.db, id = lot.id] { db::deleteBatch(db, id); },
        [&context] { return context.data.refreshProducts(); }, "lot delete failed",
        QStringLiteral("ロットの削除に失敗しました"), QStringLiteral("ロットを削除しました"));
    co_await deleting;
}

// ---- the page ---------------------------------------------------------------------------

ProductDetailPage::ProductDetailPage(shell::AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("productDetail"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);

    // The editors are made once and stay outside m_content, so rebuilding the figures does not
    // destroy half-typed rows. render() inserts the figures at index 0, which keeps them above the
    // editors and the stretch.
    auto* editors = new QWidget(this);
    editors->setObjectName(QStringLiteral("productEditors"));
    auto* editorsLayout = new QHBoxLayout(editors);
    editorsLayout->setContentsMargins(0, 0, 0, 0);
    editorsLayout->setSpacing(16);
    auto* costCard = new shell::Card(QStringLiteral("商品原価（1個あたり）"), {}, editors);
    m_costItems = new CostItemsEditor(context, costCard);
    costCard->content()->addWidget(m_costItems);
    auto* lotCard = new shell::Card(QStringLiteral("ロット別原価"), {}, editors);
    m_batches = new BatchesEditor(context, lotCard);
    lotCard->content()->addWidget(m_batches);
    editorsLayout->addWidget(costCard, 1, Qt::AlignTop);
    editorsLayout->addWidget(lotCard, 1, Qt::AlignTop);
    m_layout->addWidget(editors);
    m_layout->addStretch(1);

    connect(&context.data, &shell::DataStore::changed, this, &ProductDetailPage::render);
    connect(&context.app, &shell::AppStore::changed, this, &ProductDetailPage::render);
    // The chart keeps the colours it was drawn in: a new look draws it again.
    connect(&context.app, &shell::AppStore::themeChanged, this, [this] { m_version = -1; });
    // The first call builds the page even though it is not visible yet, because there is no
    // content so far.
    render();
}

// Catches up on changes skipped while the page was hidden. Qt already reports the widget as
// visible during its show event, so render() does not turn back at its first line.
void ProductDetailPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    render();
}

void ProductDetailPage::render() {
    if (!isVisible() && m_content) return;  // a product page that is not shown costs nothing
    const std::optional<RecordId> selected = m_context.app.state().selectedProductId;
    // Both change signals arrive for many reasons. With the same product and the same data version
    // there is nothing new to draw, and the existing widgets stay.
    if (selected == m_shown && m_context.data.version() == m_version && m_content) return;
    // Has to be computed before the next two lines store the new values; afterwards the comparison
    // would find no difference and the editors would never be reloaded.
    const bool reload = selected != m_shown || m_context.data.version() != m_version;
    m_shown = selected;
    m_version = m_context.data.version();
    // Takes the old figures, buttons and chart with it, along with their connections, and frees
    // their place in the layout. On the first call the pointer is null, which delete accepts.
    delete m_content;
    m_content = new QWidget(this);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_layout->insertWidget(0, m_content);

    const std::optional<ProductDetail> d =
        selected ? productDetail(m_context.data.data(), *selected) : std::nullopt;
    QWidget* editors = findChild<QWidget*>(QStringLiteral("productEditors"));
    editors->setVisible(d.has_value());
    // Covers both no selection and a product that no longer exists. The editors are hidden above
    // and are not given a new product, since the function returns before their reload.
    if (!d) {
        auto* header = new shell::PageHeader(QStringLiteral("商品が見つかりません"), {}, m_content);
        QPushButton* back = makeButton(QStringLiteral("商品一覧へ戻る"), "outline", "default");
        back->setObjectName(QStringLiteral("backToList"));
        connect(back, &QPushButton::clicked, this,
                [this] { m_context.app.navigate(QStringLiteral("products")); });
        header->addAction(back);
        layout->addWidget(header);
        return;
    }

    // Without a SKU the line starts at the profit, not at a lone separator.
    const QString perPieceLine = QStringLiteral("1個あたり利益 ") + yen(d->profitPerUnit) +
                                 QStringLiteral("（利益率 ") + percentText(d->netMarginPct) +
                                 QStringLiteral("）");
    auto* header = new shell::PageHeader(
        qText(d->name),
        d->sku.empty() ? perPieceLine : qText(d->sku) + QStringLiteral(" ・ ") + perPieceLine,
        m_content);
    QPushButton* edit = makeButton(QStringLiteral("編集"), "outline", "default");
    edit->setObjectName(QStringLiteral("editProduct"));
    QPushButton* list = makeButton(QStringLiteral("商品一覧"), "ghost", "default");
    list->setObjectName(QStringLiteral("backToList"));
    header->addAction(edit);
    header->addAction(list);
    layout->addWidget(header);
    // The button handlers run long after `d` is gone, so they capture this copy of the id. The
    // edit button looks the product up again when pressed and thus fills the form with current
    // data.
    const RecordId id = d->productId;
    connect(list, &QPushButton::clicked, this,
            [this] { m_context.app.navigate(QStringLiteral("products")); });
    connect(edit, &QPushButton::clicked, this, [this, id] {
        // The form belongs to the window and not to m_content, so a render while it is open does
        // not destroy it.
        if (!m_form) {
            m_form = new ProductFormDialog(m_context, window());
            connect(m_form, &shell::Modal::closeRequested, m_form, &QWidget::hide);
        }
        if (const Product* p = findProduct(m_context.data.data(), id)) m_form->setProduct(*p);
        m_form->open();
    });

    // What one piece earns.
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* main = new shell::Card({}, {}, m_content);
    main->setObjectName(QStringLiteral("perPieceCard"));
    main->content()->addWidget(makeLabel(QStringLiteral("1個あたり利益"), "statLabel", main));
    QLabel* perPiece = makeLabel(yen(d->profitPerUnit), "statValue", main);
    perPiece->setObjectName(QStringLiteral("profitPerUnit"));
    perPiece->setProperty("tone", QString::fromLatin1(signTone(d->profitPerUnit)));
    main->content()->addWidget(perPiece);
    QLabel* formula =
        makeLabel(QStringLiteral("販売価格 ") + yen(d->price) + QStringLiteral(" − 商品原価 ") +
                      yen(d->unitCost) + QStringLiteral(" − 経費按分 ") +
                      yenText(double(d->allocatedExpenses) /
                              double(std::max<std::int64_t>(1, d->soldQuantity))) +
                      QStringLiteral(" / 個"),
                  "hint", main);
    formula->setObjectName(QStringLiteral("perPieceFormula"));
    formula->setWordWrap(true);
    main->content()->addWidget(formula);
    auto* three = new QHBoxLayout;
    for (const auto& [label, value, name] :
         {std::tuple{QStringLiteral("販売価格"), yen(d->price), "figurePrice"},
          std::tuple{QStringLiteral("商品原価"), yen(d->unitCost), "figureUnitCost"},
          std::tuple{QStringLiteral("利益率"), percentText(d->netMarginPct), "figureMargin"}}) {
        auto* box = new QVBoxLayout;
        box->addWidget(makeLabel(label, "statLabel", main));
        QLabel* shown = makeLabel(value, "cardTitle", main);
        shown->setObjectName(QString::fromLatin1(name));
        box->addWidget(shown);
        three->addLayout(box);
    }
    main->content()->addLayout(three);
    top->addWidget(main, 1);

    // Break-even.
    auto* even = new shell::Card(QStringLiteral("損益分岐点"), {}, m_content);
    even->setObjectName(QStringLiteral("breakEvenCard"));
    const domain::BreakEven& be = d->breakEven;
    // Without a value there is no number of sales that recovers the costs, so a sentence replaces
    // the figures. The other branch may read *be.unitsNeeded because of this test.
    if (!be.unitsNeeded) {
        QLabel* none =
            makeLabel(QStringLiteral("1個あたり利益が0以下のため、販売数では回収できません。"
                                     "販売価格の見直しが必要です。"),
                      "hint", even);
        none->setObjectName(QStringLiteral("breakEvenNone"));
        none->setWordWrap(true);
        even->content()->addWidget(none);
    } else {
        const Product* p = findProduct(m_context.data.data(), id);
        auto* figures = new QHBoxLayout;
        for (const auto& [label, value, name] :
             {std::tuple{QStringLiteral("開発・初期費用"), yen(p ? p->breakEvenInitialCost : 0),
                         "breakEvenCost"},
              std::tuple{QStringLiteral("損益分岐点"),
                         QString::number(*be.unitsNeeded) + QStringLiteral("個"), "breakEvenUnits"},
              std::tuple{QStringLiteral("現在販売数"),
                         QString::number(be.soldUnits) + QStringLiteral("個"), "breakEvenSold"}}) {
            auto* box = new QVBoxLayout;
            box->addWidget(makeLabel(label, "statLabel", even));
            QLabel* shown = makeLabel(value, "cardTitle", even);
            shown->setObjectName(QString::fromLatin1(name));
            box->addWidget(shown);
            figures->addLayout(box);
        }
        even->content()->addLayout(figures);
        const BreakEvenBar bar = breakEvenBar(be);
        auto* captions = new QHBoxLayout;
        QLabel* caption = makeLabel(qText(bar.caption), "hint", even);
        caption->setObjectName(QStringLiteral("breakEvenCaption"));
        QLabel* pct = makeLabel(qText(bar.percent), "fieldLabel", even);
        pct->setObjectName(QStringLiteral("breakEvenPercent"));
        captions->addWidget(caption);
        captions->addStretch(1);
        captions->addWidget(pct);
        even->content()->addLayout(captions);
        auto* progress = new QProgressBar(even);
        progress->setObjectName(QStringLiteral("breakEvenBar"));
        // The bar counts in tenths of a percent to move in finer steps: a fill of 42.7 becomes
        // 427. QProgressBar ignores values outside its range, so the fill has to lie between 0 and
        // 100.
        progress->setRange(0, 1000);
        progress->setValue(int(std::lround(bar.fill * 10)));
        progress->setTextVisible(false);
        progress->setFixedHeight(8);
        progress->setProperty("tone", QString::fromLatin1(bar.tone));
        const shell::Palette& palette = shell::currentPalette();
        // The tone is compared as text, since comparing two character pointers would compare
        // addresses. The chosen colours are written into the style sheet below as fixed values, so
        // they follow a new theme only when the page is built again.
        const QColor fill = QString::fromLatin1(bar.tone) == QLatin1String("orange")
                                ? palette.warning
                                : palette.positive;
        progress->setStyleSheet(
            QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                           "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                .arg(palette.surfaceAlt.name(), fill.name()));
        even->content()->addWidget(progress);
    }
    even->content()->addStretch(1);
    top->addWidget(even, 1);
    layout->addLayout(top);

    // Eight tiles, four to a row while a year's figures fit beside each other.
    auto* tiles = new shell::TileRow(m_content);
    tiles->setMostColumns(4);
    const struct {
        const char* label;
        QString value;
        const char* tone;
    } figures[] = {
        {"販売個数", QString::number(d->soldQuantity) + QStringLiteral("個"), "default"},
        {"売上", yen(d->revenue), "default"},
        {"商品原価総額", yen(d->cogs), "default"},
        {"関連経費", yen(d->allocatedExpenses), "default"},
        {"粗利益", yen(d->grossProfit), signTone(d->grossProfit)},
        {"純利益", yen(d->netProfit), signTone(d->netProfit)},
        {"利益率", percentText(d->netMarginPct), signTone(d->netProfit)},
        {"在庫",
         QString::number(d->stock) + QStringLiteral("個 (") + yen(d->stockValue) +
             QStringLiteral(")"),
         "default"},
    };
    int at = 0;
    for (const auto& figure : figures) {
        auto* tile = new shell::StatCard(QString::fromUtf8(figure.label), m_content);
        tile->setObjectName(QStringLiteral("tile") + QString::number(at));
        tile->setValue(figure.value, figure.tone);
        tiles->addTile(tile);
        ++at;
    }
    layout->addWidget(tiles);

    // Monthly trend.
    auto* trend = new shell::Card(QStringLiteral("月別推移"), {}, m_content);
    // A product without monthly data gets a hint in place of an empty chart.
    if (d->monthlyTrend.empty()) {
        QLabel* none = makeLabel(QStringLiteral("まだ売上データがありません"), "hint", trend);
        none->setObjectName(QStringLiteral("trendEmpty"));
        trend->content()->addWidget(none);
    } else {
        trend->content()->addWidget(trendChart(d->monthlyTrend, trend));
    }
    layout->addWidget(trend);

    // Also runs when only the data version changed, for instance after a save. CostItemsEditor
    // then keeps unsaved rows of the same product, and the lots are listed again.
    if (reload) {
        m_costItems->setProduct(id, d->costItems);
        m_batches->setProduct(id, d->batches);
    }
}

}  // namespace korvela::screens
