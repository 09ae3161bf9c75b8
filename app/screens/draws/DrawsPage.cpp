/*
 * Shows what the owner has taken out of the business against profit and a monthly plan, and lets
 * those records be added, edited and deleted. refresh reads the store's snapshot, works out the
 * fiscal year so far and passes one computed plan to the chart and the month table, while the list
 * shows all records. The dialog and the plan field write to the database, then make the store load
 * again, and its change signal brings the page up to date. Records in closed books are shown as
 * locked, and the dialog and the row handler both check for them.
 */
#include "DrawsPage.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>

#include <cmath>

#include "AppContext.h"
#include "Charts.h"
#include "DashboardFigures.h"
#include "DateField.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "Icons.h"
#include "ListCells.h"
#include "Palette.h"
#include "Repositories.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// The order must match the header labels given to the list table in the page's constructor, as the
// cells are placed by these numbers.
enum ListColumn { DateColumn, KindColumn, MethodColumn, AmountColumn, NoteColumn, ActionColumn };
constexpr int VISIBLE_ROWS = 12;

// Used where a ▲ marks a negative amount: those callers pass the amount with its sign turned, so
// that the minus isn't shown as well.
QString plain(Yen amount) {
    return qText(domain::formatYen(double(amount), false));
}

// The column count follows from the headers, so the two can't differ. The table is made without a
// parent; the layout it is later added to gives it one, and with that an owner.
QTableWidget* plainTable(const QStringList& headers, const QString& name) {
    auto* table = new QTableWidget(0, int(headers.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    setUpListTable(table);
    return table;
}

}  // namespace

// ---- the dialog ------------------------------------------------------------------------

DrawFormDialog::DrawFormDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("ねん出を記録"), {}, false, parent), m_context(context) {
    setObjectName(QStringLiteral("drawDialog"));
    m_date = dateField(QStringLiteral("drawDate"), this);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("drawKind"));
    // Each entry shows the label but carries the stored key as its data. save reads the key back,
    // so a label can be reworded without touching the saved records.
    for (const auto& [key, label] : domain::DRAW_KIND_LABELS)
        m_kind->addItem(qText(label), qText(key));
    m_amount = signedNumberField(QStringLiteral("drawAmount"), QStringLiteral("300000"), this);
    // Unlike the kind, the method has no separate key: the text on show is what gets saved.
    m_method = choiceField(qTexts(domain::DRAW_METHODS), QStringLiteral("drawMethod"), this);
    m_note = multiLineField(QStringLiteral("drawNote"), 2, this);
    m_note->setPlaceholderText(QStringLiteral("生活費の振込 / ボーナス分など"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(new shell::Field(QStringLiteral("日付"), m_date), 0, 0);
    grid->addWidget(new shell::Field(QStringLiteral("種別"), m_kind), 0, 1);
    grid->addWidget(new shell::Field(QStringLiteral("金額（円）"), m_amount), 1, 0);
    grid->addWidget(new shell::Field(QStringLiteral("出金方法"), m_method), 1, 1);
    grid->addWidget(new shell::Field(QStringLiteral("メモ"), m_note), 2, 0, 1, 2);
    body()->addLayout(grid);
    m_save = addCancelAndSave(QStringLiteral("保存"));
    setInitialFocus(m_amount);
    connect(m_save, &QPushButton::clicked, this, &DrawFormDialog::save);
    // Closing only hides the dialog. The page keeps it and opens the same one again through
    // openForm.
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    // Puts the fields into the state for a new record, so the dialog is complete even before a
    // caller sets one.
    setDraw(std::nullopt);
}

// Prepares the dialog for a new record (no value) or for an edit. The stored record also decides
// later whether save creates or updates, so this has to be called before each opening; it
// overwrites all fields and leaves nothing from the last use.
void DrawFormDialog::setDraw(std::optional<Draw> draw) {
    m_draw = std::move(draw);
    setTitle(m_draw ? QStringLiteral("記録を編集") : QStringLiteral("ねん出を記録"));
    setDateText(m_date, m_draw ? m_draw->drawDate : domain::todayIso(m_context.clock));
    // findData gives -1 for a kind that isn't in the list, and a combo box set to -1 shows
    // nothing. The lower bound of 0 picks the first entry instead.
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(qText(m_draw ? m_draw->kind : "draw"))));
    m_amount->setText(m_draw ? QString::number(m_draw->amount) : QString());
    // A new record and one saved without a method both start with bank transfer.
    const QString method =
        m_draw && !m_draw->method.empty() ? qText(m_draw->method) : QStringLiteral("銀行振込");
    m_method->setCurrentIndex(std::max(0, m_method->findText(method)));
    m_note->setPlainText(m_draw ? qText(m_draw->note) : QString());
}

// Checks date, amount and closed books in that order and stops at the first problem with a
// message, leaving the dialog open with what was typed. Only then is the record written, the store
// loaded again and the dialog closed.
QCoro::Task<> DrawFormDialog::save() {
    if (!m_save->isEnabled()) co_return;
    const auto refuse = [this](const QString& text) {
        m_context.showToast(QStringLiteral("error"), text);
    };
    if (const auto problem = dateProblem(m_date, QStringLiteral("日付")))
        co_return refuse(*problem);
    const std::string date = dateText(m_date);
    // A fraction is cut off (12.7 → 12); below 1 yen is refused.
    const domain::WholeReading amount =
        domain::readWhole(m_amount->text().toStdString(), 1, domain::MAX_YEN, true);
    // A number above the limit gets a text that names the allowed range. The other problems, such
    // as a value of 0, share the shorter message after this.
    if (amount.problem == domain::NumberProblem::TooLarge)
        co_return refuse(
            numberProblemText(QStringLiteral("金額"), *amount.problem, 1, domain::MAX_YEN));
    if (amount.problem) co_return refuse(QStringLiteral("金額は1円以上で入力してください"));
    // Both the date typed and the date the record had before are passed on: moving a record out of
    // closed books changes them just as moving one in does. A new record has no earlier date and
    // passes an empty one.
    if (const auto refusal = closedBooksRefusal(m_context, {date, m_draw ? m_draw->drawDate : ""}))
        co_return refuse(*refusal);

    // Taken before the save starts, since m_draw belongs to the dialog and changes when another
    // record is opened. It also picks the success text further down.
    const std::optional<RecordId> id = m_draw ? std::optional(m_draw->id) : std::nullopt;
    DrawInput input;
    input.drawDate = date;
    input.kind = m_kind->currentData().toString().toStdString();
    input.amount = amount.value;
    input.method = m_method->currentText().trimmed().toStdString();
    input.note = m_note->toPlainText().trimmed().toStdString();

    // The dialog may be destroyed during the save. The code after the wait uses the local context
    // and touches the dialog only through this pointer.
    const QPointer<DrawFormDialog> self(this);
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // The lambda gets the id and the input as copies and does not reach for the dialog's fields,
    // which could change or vanish while it runs.
    auto saving = runSave(context, m_save,
                          [&db, id, input] {
                              // Without an id a new record is made. The cast to void gives this
                              // return the same type as the path that runs to the end, which a
                              // lambda with several ways out needs.
                              if (!id) return void(db::createDraw(db, input));
                              // All five fields are set, changed or not, so an edit writes the
                              // complete content of the form and an emptied note is saved as
                              // empty.
                              DrawPatch patch;
                              patch.drawDate = input.drawDate;
                              patch.kind = input.kind;
                              patch.amount = input.amount;
                              patch.method = input.method;
                              patch.note = input.note;
                              db::updateDraw(db, *id, patch);
                          },
                          "draw save failed", {});
    // A true result means the save failed. The dialog then stays open, so the input is not lost
    // and can be sent again.
    if (co_await saving) {
        context.showToast(QStringLiteral("error"), QStringLiteral("保存に失敗しました"));
        co_return;
    }
    context.showToast(QStringLiteral("success"), id ? QStringLiteral("記録を更新しました")
                                                    : QStringLiteral("ねん出を記録しました"));
    auto refreshing = context.data.refreshDraws();
    co_await refreshing;
    // Comes after the reload, so the list behind the dialog has the new data when it closes. The
    // signal leads to the hide connected in the constructor.
    if (self) Q_EMIT self->closeRequested();
}

// ---- the page --------------------------------------------------------------------------

DrawsPage::DrawsPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    // Builds the fixed frame: three figures, the plan, and cards for the chart, the months and the
    // list. The chart and month cards get an empty layout that refresh fills anew each time, while
    // the list table is made once and only its rows change.
    setObjectName(QStringLiteral("drawsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header =
        new shell::PageHeader(QStringLiteral("ねん出管理"),
                              QStringLiteral("事業主報酬（利益ねん出）の記録と予実管理"), this);
    QPushButton* add = makeButton(QStringLiteral("＋ ねん出を記録"), "default", "default", this);
    add->setObjectName(QStringLiteral("addDraw"));
    header->addAction(add);
    layout->addWidget(header);

    auto* figures = new shell::TileRow(this);
    m_profit = new shell::StatCard(QStringLiteral("年度累計利益"), this);
    m_profit->setObjectName(QStringLiteral("drawYearProfit"));
    m_total = new shell::StatCard(QStringLiteral("累計ねん出（ネット）"), this);
    m_total->setObjectName(QStringLiteral("drawNetTotal"));
    m_balance = new shell::StatCard(QStringLiteral("ねん出の余裕（利益−ねん出）"), this);
    m_balance->setObjectName(QStringLiteral("drawRoom"));
    for (shell::StatCard* c : {m_profit, m_total, m_balance}) figures->addTile(c);
    layout->addWidget(figures);

    auto* plan =
        new shell::Card(QStringLiteral("毎月のねん出計画"),
                        QStringLiteral("計画額は全端末と同期されます（0 = 計画なし）"), this);
    plan->setObjectName(QStringLiteral("planCard"));
    auto* planRow = new QHBoxLayout;
    m_planField = signedNumberField(QStringLiteral("planInput"), {}, plan);
    // Sends the field's events through eventFilter first, which puts the current plan in when the
    // field gets the focus.
    m_planField->installEventFilter(this);
    m_planField->setFixedWidth(240);
    planRow->addWidget(new shell::Field(QStringLiteral("計画額（円/月）"), m_planField));
    m_planSave = makeButton(QStringLiteral("保存"), "default", "default", plan);
    m_planSave->setObjectName(QStringLiteral("planSave"));
    planRow->addWidget(m_planSave, 0, Qt::AlignBottom);
    planRow->addStretch(1);
    plan->content()->addLayout(planRow);
    m_planLine = makeLabel({}, "hint", plan);
    m_planLine->setObjectName(QStringLiteral("planLine"));
    m_planLine->setWordWrap(true);
    plan->content()->addWidget(m_planLine);
    layout->addWidget(plan);

    // The blank description holds the place of a label: renderChart looks up "cardDescription" in
    // this card and writes to it without testing for null. The list card below does the same for
    // its record count.
    m_chartCard =
        new shell::Card(QStringLiteral("ねん出累計と利益の推移"), QStringLiteral(" "), this);
    m_chartCard->setObjectName(QStringLiteral("drawChartCard"));
    m_chartBody = new QVBoxLayout;
    m_chartCard->content()->addLayout(m_chartBody);
    layout->addWidget(m_chartCard);

    auto* months = new shell::Card(QStringLiteral("月次サマリー"), {}, this);
    months->setObjectName(QStringLiteral("drawMonthsCard"));
    m_monthsBody = new QVBoxLayout;
    months->content()->addLayout(m_monthsBody);
    layout->addWidget(months);

    m_listCard = new shell::Card(QStringLiteral("記録一覧"), QStringLiteral(" "), this);
    m_listCard->setObjectName(QStringLiteral("drawListCard"));
    m_list = plainTable({QStringLiteral("日付"), QStringLiteral("種別"), QStringLiteral("方法"),
                         QStringLiteral("金額"), QStringLiteral("メモ"), QStringLiteral("操作")},
                        QStringLiteral("drawList"));
    m_list->horizontalHeader()->setSectionResizeMode(NoteColumn, QHeaderView::Stretch);
    m_listCard->content()->addWidget(m_list);
    QPushButton* emptyAdd = makeButton(QStringLiteral("＋ ねん出を記録"), "default", "default");
    emptyAdd->setObjectName(QStringLiteral("emptyAddDraw"));
    m_listEmpty = new shell::EmptyState(
        QStringLiteral("◇"), QStringLiteral("ねん出の記録がありません"),
        QStringLiteral("売上から得た利益を自分の報酬としてねん出した際に記録します"), emptyAdd);
    m_listCard->content()->addWidget(m_listEmpty);
    layout->addWidget(m_listCard);
    layout->addStretch(1);

    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    connect(emptyAdd, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    connect(m_planSave, &QPushButton::clicked, this, &DrawsPage::savePlan);
    // Enter in the field saves just as the button does. It doesn't pass through the button, which
    // is why savePlan tests for itself whether the button is enabled.
    connect(m_planField, &QLineEdit::returnPressed, this, &DrawsPage::savePlan);
    onActionCell(m_list, ActionColumn, [this](int row, bool second) {
        // The row is an index into m_listed, the copy made when the list was drawn, and is checked
        // against it before use.
        if (row < 0 || row >= int(m_listed.size())) return;
        // A record in closed books ends here with a notice, before either action is chosen. The
        // test is made at the click as well as when the row is drawn.
        if (const auto refusal =
                closedBooksRefusal(m_context, {m_listed[std::size_t(row)].drawDate}))
            return m_context.showToast(QStringLiteral("info"), QStringLiteral("締め済みの記録です"),
                                       *refusal);
        // The second action of the cell deletes, the first opens the record for editing.
        if (second)
            remove(m_listed[std::size_t(row)]);
        else
            openForm(m_listed[std::size_t(row)]);
    });
    connect(&m_context.data, &shell::DataStore::changed, this, &DrawsPage::refreshWhenShown);
    // refresh also depends on the fiscal start month from the app settings and on the current
    // colours, neither of which is part of the data snapshot.
    followSettingsAndLook(m_context.app);
}

bool DrawsPage::eventFilter(QObject* watched, QEvent* event) {
    // The plan field shows the current plan once it has the focus, nothing before, and
    // selected, so that what is typed replaces it. Selected after the click that gave the
    // focus has placed the cursor.
    if (watched == m_planField && event->type() == QEvent::FocusIn) {
        // With no plan the field is left empty instead of showing 0, so the user can type straight
        // away.
        m_planField->setText(m_plan > 0 ? QString::number(m_plan) : QString());
        m_planField->selectAll();
        // A delay of 0 runs this once the events at hand are done. The selection made directly
        // above is enough when the focus comes by keyboard; a mouse click would undo it. The field
        // is also the timer's context, so nothing runs if it has been deleted.
        QTimer::singleShot(0, m_planField, [field = m_planField] { field->selectAll(); });
    }
    // The event is passed on and not consumed, so the field still handles its own focus change.
    return LivePage::eventFilter(watched, event);
}

// Recomputes everything on the page from the current snapshot. The plan and the start month are
// worked out once here, so that the figures, the chart and the month table all rest on the same
// values.
void DrawsPage::refresh() {
    const domain::DataSnapshot& data = m_context.data.data();
    const auto& settings = m_context.app.state().settings;
    // Settings may not be there yet; the fiscal year then starts in January.
    const int start = fiscalStartOf(settings ? settings->fiscalStartMonth : 1);
    const domain::DateRange range = domain::fiscalYearToDate(start, m_context.clock);
    // Kept as a member because the event filter needs it later, when the field gets the focus.
    m_plan = domain::readDrawPlanMonthly(data.sharedSettings);
    const domain::DrawPlan plan = domain::buildDrawPlan(data, range, m_plan);
    const domain::DrawPlanSummary& s = plan.summary;

    // The two sums are only for the line under the net total. Draws of 200000 and 100000 and a
    // repayment of 50000 within the range give 300000 drawn and 50000 repaid. A kind other than
    // "repay" counts as drawn.
    Yen drawn = 0, repaid = 0;
    for (const Draw& d : data.draws) {
        if (!domain::isInRange(d.drawDate, range)) continue;
        (d.kind == "repay" ? repaid : drawn) += d.amount;
    }
    m_profit->setValue(yen(s.totalProfit));
    m_profit->setSubline(QStringLiteral(" "));  // level with the two cards beside it
    m_total->setValue(yen(s.totalDraw));
    m_total->setSubline(QStringLiteral("ねん出 ") + yen(drawn) + QStringLiteral(" / 返済 ") +
                        yen(repaid));
    // A balance of exactly 0 still counts as good: the red tone and the warning text start below
    // zero.
    m_balance->setValue(yen(s.balance), s.balance >= 0 ? "emerald" : "red");
    shell::setStyleProperty(m_balance, "tone",
                            s.balance >= 0 ? QStringLiteral("emerald") : QStringLiteral("red"));
    m_balance->setSubline(
        s.balance < 0
            ? QStringLiteral("利益を超えて引き出しています。返済を検討してください")
            : QStringLiteral("残り ") + yen(s.balance) + QStringLiteral(" までねん出可能です"));

    // While the field has the focus its text is left alone, as a refresh caused by other data
    // would otherwise wipe out what is being typed. Without the focus it is cleared, and the plan
    // shows as placeholder instead.
    if (!m_planField->hasFocus()) m_planField->clear();
    m_planField->setPlaceholderText(m_plan > 0 ? QString::number(m_plan)
                                               : QStringLiteral("例: 300000"));
    m_planLine->setVisible(m_plan > 0);
    if (m_plan > 0) {
        // The rows carry running totals, so the last one holds the planned sum up to now. Without
        // rows there is nothing to take it from, and 0 is used.
        const Yen cumPlan = plan.rows.empty() ? 0 : plan.rows.back().cumPlan;
        // A gap of 0 or more is shown as what can still be drawn. A negative one is turned round
        // and shown as excess: -20000 appears as 20000 over the plan.
        m_planLine->setText(
            QStringLiteral("今月までの計画累計 ") + yen(cumPlan) +
            QStringLiteral(" に対して実績 ") + yen(s.totalDraw) +
            (s.planGap >= 0
                 ? QStringLiteral("（あと ") + yen(s.planGap) + QStringLiteral(" 捻出可能）")
                 : QStringLiteral("（") + yen(-s.planGap) + QStringLiteral(" 超過）")));
    }
    renderChart(plan, start);
    renderMonths(plan);
    renderList();
}

// Draws the running totals of profit, draws and plan over the months. The old content is removed
// first and a new chart is built each time, so no series or axis is carried over from an earlier
// refresh.
void DrawsPage::renderChart(const domain::DrawPlan& plan, int startMonth) {
    m_chartCard->findChild<QLabel*>(QStringLiteral("cardDescription"))
        ->setText(QStringLiteral("会計年度（") + QString::number(startMonth) +
                  QStringLiteral("月始まり）の累計を表示"));
    clearLayout(m_chartBody);
    const auto& rows = plan.rows;
    if (rows.empty()) {
        QLabel* none =
            makeLabel(QStringLiteral(
                          "データがありません。売上・経費やねん出を登録するとグラフが表示されます"),
                      "hint");
        none->setObjectName(QStringLiteral("drawChartEmpty"));
        none->setWordWrap(true);
        m_chartBody->addWidget(none);
        // Leaves with only the hint in the card; the axes and lines below need at least one month.
        return;
    }
    QChart* chart = plainChart();
    // Both start at 0, so the zero line is inside the amount axis even if all totals are positive
    // or all are negative.
    double low = 0, high = 0;
    // Makes a styled line and adds it to the chart, which then owns it. The pointer returned is
    // only for adding points.
    const auto line = [&](const QString& name, QColor color, bool dashed) {
        auto* series = new QLineSeries;
        series->setName(name);
        series->setPen(QPen(color, 2, dashed ? Qt::DashLine : Qt::SolidLine));
        series->setPointsVisible(true);
        chart->addSeries(series);
        return series;
    };
    const shell::Palette& palette = shell::currentPalette();
    // The profit line has to stand out from the card: on a dark surface (lightness below 128 of
    // 255) it takes the text colour, otherwise a near-black.
    const QColor ink = palette.surface.lightness() < 128 ? palette.text : QColor("#18181b");
    QLineSeries* profit = line(QStringLiteral("累計利益"), ink, false);
    QLineSeries* drawn = line(QStringLiteral("累計ねん出"), QColor("#f59e0b"), false);
    std::vector<QLineSeries*> planned;  // one per run of months with a plan: no bridges
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // The x value is the position of the month in the rows, not a date; the labels of the
        // month axis are made in the same order.
        profit->append(double(i), double(r.cumProfit));
        drawn->append(double(i), double(r.cumDraw));
        for (double v : {double(r.cumProfit), double(r.cumDraw), double(r.cumPlan)}) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
        // A month without a plan gets no point. Its value has already gone through the range
        // above, where a 0 changes nothing.
        if (r.cumPlan <= 0) continue;
        // A new line starts at the first planned month and after each gap. Plan totals of 0, 100,
        // 200, 0, 300 give two lines, one over positions 1 and 2 and one at position 4. Testing i
        // == 0 keeps rows[i - 1] inside the list.
        if (planned.empty() || i == 0 || rows[i - 1].cumPlan <= 0)
            planned.push_back(line(QStringLiteral("計画累計"), QColor("#a1a1aa"), true));
        planned.back()->append(double(i), double(r.cumPlan));
    }
    QStringList labels;
    for (const auto& r : rows) labels << monthLabel(r.month);
    QCategoryAxis* months = indexAxis(chart, labels, 0.3);
    QCategoryAxis* amounts = yenAxis(low, high, true);
    chart->addAxis(months, Qt::AlignBottom);
    chart->addAxis(amounts, Qt::AlignLeft);
    // The axes are added to the chart before this loop because a series can only be attached to an
    // axis of its own chart. The cast relies on the chart holding line series and no other kind.
    for (QAbstractSeries* series : chart->series()) {
        series->attachAxis(months);
        series->attachAxis(amounts);
        auto* ls = static_cast<QLineSeries*>(series);
        connect(ls, &QLineSeries::hovered, ls, [ls](const QPointF& point, bool state) {
            // The signal comes both when the pointer reaches the line and when it leaves; on
            // leaving, the tip is taken away.
            if (!state) return QToolTip::hideText();
            // The pointer can be between two months, where the height on the line is a fraction,
            // so it is rounded to whole yen: 1234.6 is shown as 1235.
            QToolTip::showText(QCursor::pos(), ls->name() + QStringLiteral(" ") +
                                                   yen(Yen(std::llround(point.y()))));
        });
    }
    // The legend names the plan once.
    for (std::size_t k = 1; k < planned.size(); ++k)
        for (QLegendMarker* marker : chart->legend()->markers(planned[k]))
            marker->setVisible(false);
    m_chartBody->addWidget(chartView(chart, QStringLiteral("drawChart"), 260, nullptr));
}

// Builds a new table with one row per month of the plan, or a hint if there are none. The old
// table is removed first, so the card never holds two.
void DrawsPage::renderMonths(const domain::DrawPlan& plan) {
    clearLayout(m_monthsBody);
    if (plan.rows.empty()) {
        m_monthsBody->addWidget(new shell::EmptyState(
            QStringLiteral("◇"), QStringLiteral("記録がありません"),
            QStringLiteral("「ねん出を記録」から最初のねん出を登録しましょう")));
        return;
    }
    QTableWidget* table =
        plainTable({QStringLiteral("月"), QStringLiteral("利益"), QStringLiteral("ねん出"),
                    QStringLiteral("余裕"), QStringLiteral("計画差")},
                   QStringLiteral("drawMonths"));
    // The rows can't be clicked to any effect, so they can't be selected either.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setRowCount(int(plan.rows.size()));
    // Without a monthly plan the last column shows a dash in each row, as a difference from a plan
    // of 0 would only look like overspending.
    const bool hasPlan = plan.summary.planMonthly > 0;
    for (int i = 0; i < int(plan.rows.size()); ++i) {
        const domain::DrawPlanRow& r = plan.rows[std::size_t(i)];
        table->setItem(i, 0, tableCell(monthLabel(r.month)));
        table->setItem(i, 1, tableCell(plain(r.profit), Qt::AlignRight));
        // Shows three cases: a positive sum as it is, 0 as a dash and a negative one with ▲. A
        // value of -30000, more repaid than drawn, appears as ▲ before the figure for 30000.
        table->setItem(i, 2,
                       tableCell(r.drawNet > 0   ? plain(r.drawNet)
                                 : r.drawNet < 0 ? QStringLiteral("▲") + plain(-r.drawNet)
                                                 : QStringLiteral("-"),
                                 Qt::AlignRight));
        QTableWidgetItem* room = tableCell(plain(r.balance), Qt::AlignRight);
        if (r.balance < 0) room->setForeground(shell::currentPalette().negative);
        table->setItem(i, 3, room);
        table->setItem(i, 4,
                       tableCell(!hasPlan         ? QStringLiteral("-")
                                 : r.planGap >= 0 ? plain(r.planGap)
                                                  : QStringLiteral("▲") + plain(-r.planGap),
                                 Qt::AlignRight));
    }
    // Columns 1 to 4 share the width equally; the month in column 0 is left out, as its text is
    // short.
    for (int c = 1; c < 5; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    fitListTable(table, table->rowCount(), 13);
    m_monthsBody->addWidget(table);
}

void DrawsPage::renderList() {
    const auto& draws = m_context.data.data().draws;
    // Drawn from the same records in the same order, so the click handler can use a row number as
    // an index into this copy.
    m_listed = draws;
    m_listCard->findChild<QLabel*>(QStringLiteral("cardDescription"))
        ->setText(QString::number(draws.size()) + QStringLiteral("件"));
    m_list->setRowCount(int(draws.size()));
    const shell::Palette& palette = shell::currentPalette();
    // Read once before the loop, as the same closing date applies to each row.
    const std::string closed = db::closedThrough(m_context.data.data().sharedSettings);
    for (int i = 0; i < int(draws.size()); ++i) {
        const Draw& d = draws[std::size_t(i)];
        const bool repay = d.kind == "repay";
        m_list->setItem(i, DateColumn,
                        tableCell(qText(domain::formatDate(d.drawDate, m_context.clock))));
        QTableWidgetItem* kind =
            tableCell(qText(domain::labelOf(domain::DRAW_KIND_LABELS, d.kind)));
        kind->setForeground(repay ? palette.muted : palette.text);
        m_list->setItem(i, KindColumn, kind);
        m_list->setItem(i, MethodColumn,
                        tableCell(d.method.empty() ? QStringLiteral("-") : qText(d.method)));
        // A repayment is stored as a positive amount and told apart by its kind, so the ▲ is added
        // here for display; other records are shown through yen.
        QTableWidgetItem* amount = tableCell(
            repay ? QStringLiteral("▲") + plain(d.amount) : yen(d.amount), Qt::AlignRight);
        if (repay) amount->setForeground(palette.muted);
        m_list->setItem(i, AmountColumn, amount);
        QString note = d.note.empty() ? QStringLiteral("-") : qText(d.note);
        // Line breaks become spaces before the text is cut, so a note of several lines fits in one
        // row. A note of 41 characters keeps its first 40 and gets "…", one of 40 is shown whole.
        note.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (note.size() > 40) note = note.left(40) + QStringLiteral("…");
        m_list->setItem(i, NoteColumn, tableCell(note));
        // A record in closed books gets a lock in place of the actions, with the reason as its
        // tooltip. The cell can still be clicked, and the handler in the constructor then answers
        // with a notice.
        if (db::inClosedBooks(closed, d.drawDate)) {
            QTableWidgetItem* locked = tableCell(LOCKED_CELL_TEXT, Qt::AlignCenter);
            locked->setIcon(shell::lineIcon(QStringLiteral("lock"), palette.muted, 14));
            locked->setForeground(palette.muted);
            locked->setToolTip(qText(db::closedBooksMessage(closed)));
            m_list->setItem(i, ActionColumn, locked);
        } else {
            m_list->setItem(i, ActionColumn, tableCell(ACTION_CELL_TEXT, Qt::AlignCenter));
        }
    }
    fitListTable(m_list, int(draws.size()), VISIBLE_ROWS);
    // Either the table or the empty state with its own add button is visible, never both.
    m_list->setVisible(!draws.empty());
    m_listEmpty->setVisible(draws.empty());
}

// The dialog is made at the first use and kept for the next ones. setDraw comes before open, so
// the dialog never appears with the content of the last record.
void DrawsPage::openForm(std::optional<Draw> draw) {
    if (!m_form) m_form = new DrawFormDialog(m_context, window());
    m_form->setDraw(std::move(draw));
    m_form->open();
}

QCoro::Task<> DrawsPage::savePlan() {
    // Enter in the field reaches this method even while the button is disabled, so the button's
    // state is tested here to keep a second save from starting.
    if (!m_planSave->isEnabled()) co_return;
    // The lower bound is 0 and not 1 as for a draw, because 0 is how a plan is switched off. As in
    // the dialog, a fraction is cut off: 25000.9 is saved as 25000.
    const domain::WholeReading value =
        domain::readWhole(m_planField->text().toStdString(), 0, domain::MAX_YEN, true);
    if (value.problem) {
        m_context.showToast(
            QStringLiteral("error"),
            value.problem == domain::NumberProblem::TooLarge
                ? numberProblemText(QStringLiteral("計画額"), *value.problem, 0, domain::MAX_YEN)
                : QStringLiteral("計画額は0以上で入力してください"));
        co_return;
    }
    // Shared settings are written as text, so the checked number is turned back into digits;
    // spaces or fractions typed by the user don't get into the database.
    const std::string text = std::to_string(value.value);
    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    auto saving = runSave(context, m_planSave,
                          [&db, text] { db::setSharedSetting(db, domain::DRAW_PLAN_KEY, text); },
                          "draw plan save failed", {});
    if (co_await saving) {
        context.showToast(QStringLiteral("error"), QStringLiteral("保存に失敗しました"));
        co_return;
    }
    // Reloads the shared settings, from which refresh reads the plan again. Waiting for it puts
    // the success message after the new value has arrived.
    auto refreshing = context.data.refreshSharedSettings();
    co_await refreshing;
    context.showToast(QStringLiteral("success"), QStringLiteral("ねん出計画を保存しました"),
                      QStringLiteral("全端末に同期されます"));
}

// The record is passed by value because the question and the deletion suspend this coroutine, and
// the page's list may be replaced meanwhile. The lambdas hold the database, the id and the
// context, not the page.
QCoro::Task<> DrawsPage::remove(Draw draw) {
    shell::AppContext& context = m_context;
    const RecordId id = draw.id;
    auto deleting = confirmAndDelete(
        context, draw.drawDate,
        domain::formatDate(draw.drawDate, context.clock) + " の記録を削除しますか？",
        [&db = context.db, id] { db::deleteDraw(db, id); },
        [&context] { return context.data.refreshDraws(); }, "draw delete failed",
        QStringLiteral("削除に失敗しました"));
    // Here a true result means the record was deleted, the opposite of the saves above, where it
    // means failure. Otherwise no success message is shown.
    if (co_await deleting)
        context.showToast(QStringLiteral("success"), QStringLiteral("記録を削除しました"));
}

}  // namespace korvela::screens
