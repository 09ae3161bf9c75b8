/*
 * Lets the user pick a kind of report and a period, previews the figures and writes them out as
 * PDF, Excel or CSV, or opens the journal export. The choice lives in m_kind and m_preset plus the
 * two custom dates; select() stores it and marks the buttons, range() turns it into dates and
 * render() redraws the preview. New data and edited dates go to render() without select(), as kind
 * and preset stay the same. output() runs one export at a time and works with the range as it was
 * at the click.
 */
#include "ReportsPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <unordered_set>

#include "AppContext.h"
#include "Csv.h"
#include "DateField.h"
#include "Exports.h"
#include "FormFields.h"
#include "Format.h"
#include "JournalExportDialog.h"
#include "ListCells.h"
#include "SaleLines.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// The key is plain ASCII and does several jobs: it is compared in kindOf(), names the button and
// goes into the PDF's file name. The two texts are UTF-8.
struct ReportKind {
    const char* key;
    const char* label;
    const char* description;
};
// The order here is the order of the buttons, and the first entry is what kindOf() falls back to.
constexpr ReportKind REPORT_KINDS[] = {
    {"monthly", "月次レポート", "指定月の損益サマリー・推移"},
    {"yearly", "年次レポート", "指定年の損益サマリー・月次推移"},
    {"product", "商品別レポート", "商品別の売上・利益ランキング"},
    {"expense", "経費レポート", "経費のカテゴリー別内訳"},
    {"sales", "売上レポート", "売上明細の全一覧"},
    {"profit", "損益レポート", "全期間損益の詳細"},
};

const ReportKind& kindOf(const QString& key) {
    // The result refers into the static table, so callers may keep it. An unknown key gives the
    // monthly report.
    for (const ReportKind& k : REPORT_KINDS)
        if (key == QLatin1String(k.key)) return k;
    return REPORT_KINDS[0];
}

// "2026年3月" for "2026-03".
QString yearMonth(const std::string& month) {
    // Text too short to hold a year and month is passed through. Otherwise positions 0 to 3 and 5
    // to 6 must hold digits, since std::stoi throws when it finds none; it also turns "03" into 3.
    if (month.size() < 7) return qText(month);
    return QString::number(std::stoi(month.substr(0, 4))) + QStringLiteral("年") +
           QString::number(std::stoi(month.substr(5, 2))) + QStringLiteral("月");
}

void markChosen(QPushButton* button, bool chosen) {
    shell::setStyleProperty(button, "variant",
                            chosen ? QStringLiteral("default") : QStringLiteral("outline"));
}

}  // namespace

ReportsPage::ReportsPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("reportsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(QStringLiteral("レポート"),
                                         QStringLiteral("PDF・Excel・CSVで帳票を出力"), this);
    m_excel = makeButton(QStringLiteral("Excel"), "outline", "default", this);
    m_excel->setObjectName(QStringLiteral("reportExcel"));
    m_csv = makeButton(QStringLiteral("CSV"), "outline", "default", this);
    m_csv->setObjectName(QStringLiteral("reportCsv"));
    m_pdf = makeButton(QStringLiteral("PDFを出力"), "default", "default", this);
    m_pdf->setObjectName(QStringLiteral("reportPdf"));
    m_journal = makeButton(QStringLiteral("仕訳CSV"), "outline", "default", this);
    m_journal->setObjectName(QStringLiteral("reportJournal"));
    m_journal->setToolTip(QStringLiteral("この期間の仕訳を会計ソフト用に書き出します"));
    for (QPushButton* b : {m_journal, m_excel, m_csv, m_pdf}) header->addAction(b);
    layout->addWidget(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* kinds = new shell::Card(QStringLiteral("レポート種類"),
                                  QStringLiteral("出力するレポートを選択"), this);
    kinds->setObjectName(QStringLiteral("kindCard"));
    for (const ReportKind& k : REPORT_KINDS) {
        QPushButton* entry = makeButton(
            QString::fromUtf8(k.label) + QLatin1Char('\n') + QString::fromUtf8(k.description),
            "outline", "default", kinds);
        entry->setObjectName(QStringLiteral("kind_") + QLatin1String(k.key));
        entry->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
        entry->setMinimumHeight(52);
        const QString key = QString::fromLatin1(k.key);
        // The key is captured by value, as the loop variable is gone by the click, while m_preset
        // is read at that moment: a new kind keeps the current period.
        connect(entry, &QPushButton::clicked, this, [this, key] { select(key, m_preset); });
        kinds->content()->addWidget(entry);
        m_kinds[key] = entry;
    }
    kinds->content()->addStretch(1);
    row->addWidget(kinds, 1);

    auto* period =
        new shell::Card(QStringLiteral("期間の指定"), QStringLiteral("出力対象の期間を選択"), this);
    period->setObjectName(QStringLiteral("periodCard"));
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    int i = 0;
    for (const auto& [key, label] : domain::PERIOD_PRESETS) {
        QPushButton* b = makeButton(qText(label), "outline", "default", period);
        const QString k = qText(key);
        b->setObjectName(QStringLiteral("preset_") + k);
        connect(b, &QPushButton::clicked, this, [this, k] { select(m_kind, k); });
        // Four to a row: the sixth preset, i = 5, lands in row 1, column 1.
        grid->addWidget(b, i / 4, i % 4);
        m_presets[k] = b;
        ++i;
    }
    period->content()->addLayout(grid);
    m_custom = new QWidget(period);
    auto* dates = new QHBoxLayout(m_custom);
    dates->setContentsMargins(0, 0, 0, 0);
    // Either date may stay empty; range() then passes an empty string for it.
    m_start = optionalDateField(QStringLiteral("customStart"), m_custom);
    m_end = optionalDateField(QStringLiteral("customEnd"), m_custom);
    dates->addWidget(new shell::Field(QStringLiteral("開始日"), m_start, {}, m_custom), 1);
    dates->addWidget(new shell::Field(QStringLiteral("終了日"), m_end, {}, m_custom), 1);
    period->content()->addWidget(m_custom);

    auto* preview = new QFrame(period);
    preview->setProperty("role", QStringLiteral("summary"));
    preview->setObjectName(QStringLiteral("reportPreview"));
    auto* box = new QVBoxLayout(preview);
    box->setContentsMargins(16, 14, 16, 14);
    box->setSpacing(8);
    m_heading = makeLabel({}, "cardTitle", preview);
    m_heading->setObjectName(QStringLiteral("previewHeading"));
    box->addWidget(m_heading);
    // The five figures reflow into more rows where real-size amounts would not fit.
    auto* figures = new shell::TileRow(preview);
    // render() fills these by position, so the order must match its amounts array, with the
    // percentage last.
    const char* labels[] = {"総売上", "総経費", "粗利益", "純利益", "利益率"};
    for (int f = 0; f < 5; ++f) {
        auto* tile = new QWidget(figures);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(makeLabel(QString::fromUtf8(labels[f]), "statLabel", tile));
        m_figures[f] = makeLabel({}, "cardTitle", tile);
        m_figures[f]->setObjectName(QStringLiteral("previewFigure_") + QString::number(f));
        column->addWidget(m_figures[f]);
        figures->addTile(tile);
    }
    box->addWidget(figures);
    // Packed left, in two rows where the window is small.
    auto* counts = new shell::TileRow(preview);
    counts->setPacked(true);
    // Filled by position too: render() writes products, expense categories, sale lines and months,
    // in this order.
    for (int c = 0; c < 4; ++c) {
        m_counts[c] = shell::makeBadge({}, "outline", counts);
        m_counts[c]->setObjectName(QStringLiteral("previewCount_") + QString::number(c));
        counts->addTile(m_counts[c]);
    }
    box->addWidget(counts);
    m_months = new QVBoxLayout;
    m_months->setSpacing(4);
    box->addLayout(m_months);
    period->content()->addWidget(preview);
    period->content()->addStretch(1);
    row->addWidget(period, 2);
    layout->addLayout(row);
    layout->addStretch(1);

    connect(m_excel, &QPushButton::clicked, this, [this] { output(QStringLiteral("excel")); });
    connect(m_csv, &QPushButton::clicked, this, [this] { output(QStringLiteral("csv")); });
    connect(m_pdf, &QPushButton::clicked, this, [this] { output(QStringLiteral("pdf")); });
    // The range is taken at the click. This button does not go through output(), so a running
    // export does not block it.
    connect(m_journal, &QPushButton::clicked, this,
            [this] { openJournalExport(m_context, window(), range()); });
    connect(m_start, &DateField::dateChanged, this, &ReportsPage::render);
    connect(m_end, &DateField::dateChanged, this, &ReportsPage::render);
    connect(&m_context.data, &shell::DataStore::changed, this, &ReportsPage::refreshWhenShown);
    // Comes last because it marks the buttons and fills the labels built above.
    select(m_kind, m_preset);
}

void ReportsPage::showEvent(QShowEvent* event) {
    // A window restored from the task bar (a spontaneous show) keeps the choices.
    if (event->spontaneous()) {
        LivePage::showEvent(event);
        return;
    }
    // Every visit starts from the monthly report of this month, custom dates empty.
    {
        // Both fields are connected to render(), so clearing them unblocked could redraw the
        // preview with the choices half reset. The braces end the blocking before the rest runs.
        const QSignalBlocker a(m_start), b(m_end);
        setOptionalDate(m_start, std::nullopt);
        setOptionalDate(m_end, std::nullopt);
    }
    // Set before the base class handles the event, so a refresh from there would already use the
    // reset choice.
    m_kind = QStringLiteral("monthly");
    m_preset = QStringLiteral("month");
    LivePage::showEvent(event);
    // The assignments above do not touch the buttons; this marks them, hides the custom dates and
    // redraws.
    select(m_kind, m_preset);
}

void ReportsPage::refresh() {
    render();
}

domain::DateRange ReportsPage::range() const {
    // Worked out anew on each call, so a preset follows the clock. The custom dates are handed
    // over whatever the preset is.
    return domain::rangeForPreset(
        m_preset.toStdString(),
        {optionalDate(m_start).value_or(""), optionalDate(m_end).value_or("")}, m_context.clock);
}

void ReportsPage::select(const QString& kind, const QString& preset) {
    // Both values are stored before render(), which reads them through range() and kindOf().
    m_kind = kind;
    m_preset = preset;
    for (auto& [key, button] : m_kinds) markChosen(button, key == m_kind);
    for (auto& [key, button] : m_presets) markChosen(button, key == m_preset);
    m_custom->setVisible(m_preset == QStringLiteral("custom"));
    render();
}

void ReportsPage::render() {
    const domain::DataSnapshot& data = m_context.data.data();
    const domain::DateRange r = range();
    // One pass for the period's days, one for its lines: the preview counts, it does not
    // allocate expenses over products.
    const domain::DayTotals days = domain::dayTotals(data, r);
    const domain::PeriodStats stats = domain::periodStats(days, r);
    const auto monthly = domain::buildMonthlySummary(days, r);
    // Lines and products are counted by different rules. An order in the period adds all its items
    // to lines whatever its status, but its products count only with a revenue status, and once
    // each: two revenue orders with one line each for the same product give 2 lines and 1 product.
    std::size_t lines = 0;
    std::unordered_set<RecordId> sold;  // the products the ranking would list
    for (const Order& o : data.orders) {
        if (!domain::isInRange(o.orderDate, r)) continue;
        lines += o.items.size();
        if (domain::isRevenueStatus(o.status))
            for (const OrderItem& item : o.items) sold.insert(item.productId);
    }

    m_heading->setText(qText(kindOf(m_kind).label) + QStringLiteral(" ・ ") +
                       qText(domain::formatPeriodLabel(r, m_context.clock)));
    // In the order of the first four labels in the constructor; the fifth is a percentage and is
    // set apart.
    const Yen amounts[] = {stats.totalRevenue, stats.otherExpenses, stats.grossProfit,
                           stats.netProfit};
    for (int f = 0; f < 4; ++f) m_figures[f]->setText(yen(amounts[f]));
    m_figures[4]->setText(qText(domain::formatPercent(stats.netMarginPct)));
    m_counts[0]->setText(QStringLiteral("商品 ") + QString::number(sold.size()) +
                         QStringLiteral("件"));
    m_counts[1]->setText(QStringLiteral("経費カテゴリー ") +
                         QString::number(domain::buildExpenseBreakdown(data, r).size()) +
                         QStringLiteral("件"));
    m_counts[2]->setText(QStringLiteral("売上明細 ") + QString::number(lines) +
                         QStringLiteral("件"));
    m_counts[3]->setText(QStringLiteral("月次 ") + QString::number(monthly.size()) +
                         QStringLiteral("ヶ月"));

    clearLayout(m_months);
    // Keeps the last six months: of 9, from is 3 and entries 3 to 8 are shown. The test comes
    // before the subtraction because the size is unsigned, and 4 − 6 would wrap to a huge number.
    const std::size_t from = monthly.size() > 6 ? monthly.size() - 6 : 0;
    for (std::size_t m = from; m < monthly.size(); ++m) {
        const domain::MonthlySummaryRow& row = monthly[m];
        auto* line = new QHBoxLayout;
        line->addWidget(makeLabel(yearMonth(row.month), "hint"));
        // Real-size amounts must not widen the page past a small window: the line shortens.
        auto* totals = new shell::ElidedLabel(QStringLiteral("売上 ") + yen(row.revenue) +
                                              QStringLiteral(" ・ 経費 ") + yen(row.expenses) +
                                              QStringLiteral(" ・"));
        totals->setProperty("role", QStringLiteral("hint"));
        totals->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(totals, 1);
        QLabel* net = makeLabel(yen(row.netProfit), nullptr);
        net->setObjectName(QStringLiteral("previewMonthNet"));
        // A net of exactly zero gets the same tone as a profit.
        shell::setStyleProperty(
            net, "tone", row.netProfit >= 0 ? QStringLiteral("emerald") : QStringLiteral("red"));
        line->addWidget(net);
        // The labels were made without a parent; they get one as the line joins the preview's
        // layout.
        m_months->addLayout(line);
    }
}

// The argument is taken by value because the coroutine can outlive the call: a reference to the
// caller's temporary would dangle after a co_await that suspends.
QCoro::Task<> ReportsPage::output(QString which) {
    // m_busy names the running export, and a call made meanwhile ends here.
    if (!m_busy.isEmpty()) co_return;
    m_busy = which;
    QPushButton* running = which == QStringLiteral("pdf")     ? m_pdf
                           : which == QStringLiteral("excel") ? m_excel
                                                              : m_csv;
    const QString text = running->text();
    running->setText(QStringLiteral("◌ ") + text);
    for (QPushButton* b : {m_excel, m_csv, m_pdf}) b->setEnabled(false);
    // The page may be deleted while an export is awaited, and this pointer then turns null.
    const QPointer<ReportsPage> self(this);
    // Read before any co_await, so a choice changed while the export runs does not alter its
    // period.
    const domain::DateRange r = range();
    if (which == QStringLiteral("pdf")) {
        PdfReportOptions options;
        const ReportKind& kind = kindOf(m_kind);
        options.title = kind.label;
        options.subtitle = "Monthly Financial Report";
        // These three presets are broken down by day, the rest by month, custom ranges included
        // whatever their length.
        const bool byDay = m_preset == QStringLiteral("month") ||
                           m_preset == QStringLiteral("lastMonth") ||
                           m_preset == QStringLiteral("today");
        options.granularity = byDay ? "day" : "month";
        if (m_preset == QStringLiteral("month") || m_preset == QStringLiteral("lastMonth")) {
            // The comparison may have no percentage to give; a dash then stands in for it.
            const auto change =
                domain::monthComparison(m_context.data.data(), m_context.clock).revenue.diffPct;
            options.notes = std::vector<std::string>{
                "今月の前月比は売上 " +
                (change ? domain::formatSignedPercent(*change) : std::string("—")) +
                " です（詳細はアプリで確認）"};
        }
        // Kind and both ends go into the name: monthly with start 2026-03-01 and end 2026-03-31
        // ends in monthly-2026-03-01-2026-03-31.pdf.
        options.fileName =
            "KORVELA-" + std::string(kind.key) + "-" + r.start + "-" + r.end + ".pdf";
        auto exporting = exportPdfReport(m_context, r, std::move(options));
        co_await exporting;
    } else if (which == QStringLiteral("excel")) {
        auto exporting = exportExcelReport(m_context, ExportPeriod::of(r));
        co_await exporting;
    } else {
        writeCsv(r);
    }
    // After a co_await, members and buttons may be touched only if the page still exists.
    if (!self) co_return;
    m_busy.clear();
    running->setText(text);
    for (QPushButton* b : {m_excel, m_csv, m_pdf}) b->setEnabled(true);
}

void ReportsPage::writeCsv(const domain::DateRange& r) {
    const domain::DataSnapshot& data = m_context.data.data();
    std::string name;
    std::string text;
    // The text is built inside the try. A failure shows a toast and returns, so no partial text
    // reaches exportCsvText().
    try {
        if (m_kind == QStringLiteral("expense")) {
            std::vector<exports::ExpenseCsvRow> rows;
            for (const Expense& e :
                 recordsInRange(data.expenses, r, [](const Expense& x) { return x.expenseDate; })) {
                rows.push_back(exports::expenseCsvRow(e));
            }
            text = exports::expensesToCsv(rows);
            name = "expenses-" + r.start + "-" + r.end + ".csv";
        } else if (m_kind == QStringLiteral("product")) {
            // This kind lists all products and does not use r, so its file name carries no dates.
            std::vector<exports::ProductCsvRow> rows;
            // The rows are filled by position, so the values must follow the field order of
            // ProductCsvRow.
            for (const Product& p : data.products)
                rows.push_back({p.productId, p.sku, p.name, p.category, p.size, p.color, p.price,
                                data.unitCostOf(p.id), p.memo});
            text = exports::productsToCsv(rows);
            name = "products.csv";
        } else {
            // The remaining kinds, monthly, yearly, sales and profit, share the sale lines of the
            // period.
            text = exports::salesToCsv(domain::saleLinesIn(data.orders, r));
            name = "sales-" + r.start + "-" + r.end + ".csv";
        }
    } catch (const std::exception& error) {
        m_context.showToast(QStringLiteral("error"), QStringLiteral("CSVの作成に失敗しました"),
                            QString::fromUtf8(error.what()));
        return;
    }
    exportCsvText(m_context, name, text);
}

}  // namespace korvela::screens
