#include "JournalExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "AppContext.h"
#include "DateField.h"
#include "Dates.h"
#include "Exports.h"
#include "FormFields.h"
#include "Format.h"
#include "JournalCsv.h"
#include "Repositories.h"
#include "Snapshot.h"
#include "Widgets.h"

namespace korvela::screens {

namespace {

std::string rangeText(const std::string& start, const std::string& end,
                      const domain::Clock& clock) {
    return domain::formatDateJa(start, clock) + "〜" + domain::formatDateJa(end, clock);
}

std::string formatName(const std::string& key) {
    const auto format = exports::journalFormatOfKey(key);
    return format ? std::string(exports::journalFormatLabel(*format)) : key;
}

// The records of the ranges, copied for the worker: the books on screen may change while
// it runs.
domain::DataSnapshot booksOf(const domain::DataSnapshot& data,
                             const std::vector<domain::DateRange>& ranges) {
    const auto within = [&](std::string_view day) { return domain::isInAnyRange(day, ranges); };
    domain::DataSnapshot books;
    books.products = data.products;
    for (const Order& o : data.orders)
        if (within(o.orderDate)) books.orders.push_back(o);
    for (const Expense& e : data.expenses)
        if (within(e.expenseDate)) books.expenses.push_back(e);
    for (const Draw& d : data.draws)
        if (within(d.drawDate)) books.draws.push_back(d);
    return books;
}

}  // namespace

JournalExportDialog::JournalExportDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("会計ソフト用の仕訳を書き出す"),
            QStringLiteral("注文・経費・ねん出を仕訳にして、会計ソフトで取り込めるCSVに書き出し"
                           "ます。会計ソフトは同じ仕訳を二度取り込んでも気付かず、取り消しも"
                           "できないため、書き出した期間を記録して重なりを防ぎます。"),
            true, parent),
      m_context(context) {
    setObjectName(QStringLiteral("journalExportDialog"));
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("journalFormat"));
    for (exports::JournalFormat f : exports::JOURNAL_FORMATS)
        m_format->addItem(qText(exports::journalFormatLabel(f)),
                          qText(exports::journalFormatKey(f)));
    m_start = dateField(QStringLiteral("journalStart"), this);
    m_end = dateField(QStringLiteral("journalEnd"), this);
    m_pending = new QCheckBox(QStringLiteral("未入金を含める"), this);
    m_pending->setObjectName(QStringLiteral("includePending"));
    m_pending->setToolTip(QStringLiteral("保留の注文を売掛金の売上として含めます"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(new shell::Field(QStringLiteral("会計ソフト"), m_format), 0, 0, 1, 2);
    grid->addWidget(new shell::Field(QStringLiteral("開始日"), m_start), 1, 0);
    grid->addWidget(new shell::Field(QStringLiteral("終了日"), m_end), 1, 1);
    grid->addWidget(m_pending, 2, 0, 1, 2);
    body()->addLayout(grid);
    auto* note =
        makeLabel(QStringLiteral("返金済・キャンセルの注文は含めません。勘定科目と税区分は設定の"
                                 "「会計ソフトへの書き出し」で変えられます。"),
                  "hint", this);
    note->setWordWrap(true);
    body()->addWidget(note);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("journalProgress"));
    m_progress->setRange(0, 1000);
    m_progress->hide();
    body()->addWidget(m_progress);

    auto* heading = makeLabel(QStringLiteral("書き出しの記録"), "fieldLabel", this);
    body()->addWidget(heading);
    m_registerEmpty = makeLabel(QStringLiteral("まだ書き出していません。"), "hint", this);
    body()->addWidget(m_registerEmpty);
    m_register = new QTableWidget(0, 5, this);
    m_register->setObjectName(QStringLiteral("journalRegister"));
    m_register->setHorizontalHeaderLabels({QStringLiteral("会計ソフト"), QStringLiteral("期間"),
                                           QStringLiteral("仕訳"), QStringLiteral("書き出した日時"),
                                           QString()});
    m_register->verticalHeader()->hide();
    m_register->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_register->setSelectionMode(QAbstractItemView::NoSelection);
    m_register->setFocusPolicy(Qt::NoFocus);
    m_register->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_register->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_register->setMinimumHeight(160);
    m_register->hide();  // until the register is read
    body()->addWidget(m_register);

    m_error = addErrorLine();
    m_export = addCancelAndSave(QStringLiteral("書き出す"));
    m_export->setObjectName(QStringLiteral("exportJournal"));
    connect(m_export, &QPushButton::clicked, this, &JournalExportDialog::exportJournal);
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
}

void JournalExportDialog::openFor(const domain::DateRange& range) {
    // A period that runs on past today is offered up to today.
    const std::string today = domain::todayIso(m_context.clock);
    setDateText(m_start, std::min(range.start, today));
    setDateText(m_end, std::min(range.end, today));
    m_error->hide();
    m_progress->hide();
    open();
    readRegister();
}

void JournalExportDialog::showError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<bool> JournalExportDialog::readRegister() {
    const QPointer<JournalExportDialog> self(this);
    db::Db* db = &m_context.db;
    std::vector<JournalExport> records;
    try {
        auto reading = m_context.runOffUi([db] { return db::listJournalExports(*db); });
        records = co_await reading;
    } catch (const std::exception& error) {
        qWarning("journal register read failed: %s", error.what());
        if (self) showError(QStringLiteral("書き出しの記録を読み込めませんでした"));
        co_return false;
    }
    if (!self) co_return false;
    m_records = std::move(records);
    fillRegister();
    co_return true;
}

void JournalExportDialog::fillRegister() {
    const domain::Clock& clock = m_context.clock;
    m_register->setRowCount(int(m_records.size()));
    m_register->setVisible(!m_records.empty());
    m_registerEmpty->setVisible(m_records.empty());
    int row = 0;
    for (const JournalExport& r : m_records) {
        const auto cell = [&](int column, const std::string& text) {
            m_register->setItem(row, column, new QTableWidgetItem(qText(text)));
        };
        cell(0, formatName(r.format));
        cell(1, rangeText(r.rangeStart, r.rangeEnd, clock));
        cell(2, std::to_string(r.entryCount) + "件");
        cell(3, domain::formatDateTime(r.exportedAt, clock));
        auto* remove = shell::makeButton(QStringLiteral("記録を削除"), "ghost", "small");
        remove->setObjectName(QStringLiteral("removeJournalRecord"));
        remove->setProperty("recordId", QVariant::fromValue<qlonglong>(r.id));
        const RecordId id = r.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { removeRecord(id); });
        m_register->setCellWidget(row, 4, remove);
        ++row;
    }
}

QCoro::Task<> JournalExportDialog::removeRecord(RecordId id) {
    if (!m_context.files.confirmAction(
            "この書き出しの記録を削除しますか？\n\n削除すると、この期間をもう一度書き出せるよう"
            "になります。会計ソフトに取り込み済みなら、二重に取り込まないようご注意ください。"))
        co_return;
    const QPointer<JournalExportDialog> self(this);
    db::Db* db = &m_context.db;
    try {
        auto removing = m_context.write([db, id] { db::deleteJournalExport(*db, id); });
        co_await removing;
    } catch (const std::exception& error) {
        qWarning("journal record delete failed: %s", error.what());
        m_context.showToast(QStringLiteral("error"),
                            QStringLiteral("書き出しの記録を削除できませんでした"),
                            QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self) co_return;
    auto reading = readRegister();
    co_await reading;
}

QCoro::Task<> JournalExportDialog::exportJournal() {
    if (!m_export->isEnabled()) co_return;
    showError({});
    const domain::Clock& clock = m_context.clock;
    for (const auto& [field, label] :
         {std::pair{m_start, QStringLiteral("開始日")}, std::pair{m_end, QStringLiteral("終了日")}})
        if (const auto problem = dateProblem(field, label)) co_return showError(*problem);
    const domain::DateRange wanted{dateText(m_start), dateText(m_end)};
    if (wanted.end < wanted.start)
        co_return showError(QStringLiteral("終了日は開始日以降にしてください"));
    // A day still to come would be registered as exported before its sales are made.
    if (wanted.end > domain::todayIso(clock))
        co_return showError(
            QStringLiteral("終了日は今日以前にしてください（まだ来ていない日は"
                           "書き出せません）"));
    const auto format =
        exports::journalFormatOfKey(m_format->currentData().toString().toStdString());
    if (!format) co_return;
    const std::string key(exports::journalFormatKey(*format));
    const std::string label(exports::journalFormatLabel(*format));

    // The register as it stands now: another device may have exported meanwhile.
    const QPointer<JournalExportDialog> self(this);
    m_export->setEnabled(false);
    auto reading = readRegister();
    const bool read = co_await reading;
    if (!self) co_return;
    m_export->setEnabled(true);
    // Without the register nothing says which days are exported already: nothing is written.
    if (!read) co_return;

    std::vector<domain::DateRange> covered;
    std::string already;
    for (const JournalExport& r : m_records) {
        if (r.format != key || r.rangeEnd < wanted.start || r.rangeStart > wanted.end) continue;
        covered.push_back({r.rangeStart, r.rangeEnd});
        already += "\n・" +
                   rangeText(std::max(r.rangeStart, wanted.start), std::min(r.rangeEnd, wanted.end),
                             clock) +
                   "（" + domain::formatDateTime(r.exportedAt, clock) + "に書き出し）";
    }
    const std::vector<domain::DateRange> ranges = domain::uncoveredRanges(wanted, covered);
    if (ranges.empty())
        co_return showError(qText("この期間は" + label + "にすべて書き出し済みです。" +
                                  "もう一度書き出すには、下の記録を削除してください。"));
    if (!covered.empty()) {
        std::string remaining;
        for (const domain::DateRange& r : ranges)
            remaining += "\n・" + rangeText(r.start, r.end, clock);
        if (!m_context.files.confirmAction("次の日付は" + label + "に書き出し済みです:" + already +
                                           "\n\nまだ書き出していない次の日付だけを書き出します:" +
                                           remaining + "\n\nよろしいですか？"))
            co_return;
    }

    const domain::DataSnapshot& data = m_context.data.data();
    auto books = std::make_shared<domain::DataSnapshot>(booksOf(data, ranges));
    const domain::JournalAccounts accounts = db::journalAccounts(data.sharedSettings);
    const std::map<std::string, std::string> lines =
        db::statementLineChoices(data.sharedSettings, data.categories);
    const bool pending = m_pending->isChecked();
    const QPointer<QProgressBar> bar(m_progress);
    m_progress->setValue(0);
    m_progress->show();
    m_export->setEnabled(false);
    const exports::JournalProgress progress = [bar](std::int64_t done, std::int64_t total) {
        QMetaObject::invokeMethod(
            bar.data(),
            [bar, done, total] {
                if (bar) bar->setValue(total > 0 ? int(done * 1000 / total) : 1000);
            },
            Qt::QueuedConnection);
    };
    struct Built {
        exports::JournalFile file;
        std::vector<std::int64_t> perRange;
    };
    Built built;
    std::optional<QString> failure;
    try {
        auto building = m_context.runOffUi([books, ranges, accounts, lines, pending, progress,
                                            format = *format] {
            Built b;
            const std::vector<domain::JournalEntry> entries =
                domain::journalEntries(*books, ranges, accounts, lines, pending);
            for (const domain::DateRange& r : ranges)
                b.perRange.push_back(std::count_if(
                    entries.begin(), entries.end(),
                    [&](const domain::JournalEntry& e) { return domain::isInRange(e.date, r); }));
            b.file = exports::journalCsv(format, entries, accounts.taxCategory, progress);
            return b;
        });
        built = co_await building;
    } catch (const std::exception& error) {
        qWarning("journal export failed: %s", error.what());
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    m_export->setEnabled(true);
    m_progress->hide();
    if (failure)
        co_return showError(QStringLiteral("仕訳を作れませんでした（") + *failure +
                            QStringLiteral("）"));
    if (built.file.entries == 0)
        co_return showError(QStringLiteral("この期間に書き出す仕訳はありません"));

    const domain::DateRange named{ranges.front().start, ranges.back().end};
    const std::optional<std::string> saved = saveExportFileQuietly(
        m_context, exports::journalFileName(*format, named), built.file.bytes, "CSV", "csv");
    if (!saved) co_return;  // cancelled or failed: nothing is recorded

    std::vector<JournalExportInput> inputs;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        inputs.push_back({key, ranges[i].start, ranges[i].end, built.perRange[i]});
    db::Db* db = &m_context.db;
    try {
        auto recording = m_context.write([db, inputs] { db::createJournalExports(*db, inputs); });
        co_await recording;
    } catch (const std::exception& error) {
        qWarning("journal register write failed: %s", error.what());
        m_context.showToast(QStringLiteral("error"),
                            QStringLiteral("書き出しを記録できませんでした"),
                            QStringLiteral("ファイルは保存しました。同じ期間を二重に取り込まない"
                                           "ようご注意ください。"));
        co_return;
    }
    QString description = QStringLiteral("%1に仕訳 %2件を%3の形式で保存しました。")
                              .arg(QFileInfo(QString::fromStdString(*saved)).fileName())
                              .arg(built.file.entries)
                              .arg(qText(label));
    if (built.file.replaced > 0)
        description +=
            QStringLiteral("Shift-JISにない文字 %1字を「?」にしました。").arg(built.file.replaced);
    m_context.showToast(QStringLiteral("success"), QStringLiteral("仕訳を書き出しました"),
                        description);
    if (!self) co_return;
    auto rereading = readRegister();
    co_await rereading;
}

void openJournalExport(shell::AppContext& context, QWidget* window,
                       const domain::DateRange& range) {
    auto* dialog = window->findChild<JournalExportDialog*>(QStringLiteral("journalExportDialog"));
    if (!dialog) dialog = new JournalExportDialog(context, window);
    // "All dates" has no day a date field can show: the books' own first and last days.
    domain::DateRange shown = range;
    if (range.start == domain::ALL_DATES.start || range.end == domain::ALL_DATES.end) {
        const std::string today = domain::todayIso(context.clock);
        std::string first = today, last = today;
        const auto see = [&](const std::string& date) {
            if (!domain::parseDate(date.substr(0, 10))) return;
            first = std::min(first, date.substr(0, 10));
            last = std::max(last, date.substr(0, 10));
        };
        const domain::DataSnapshot& data = context.data.data();
        for (const Order& o : data.orders) see(o.orderDate);
        for (const Expense& e : data.expenses) see(e.expenseDate);
        for (const Draw& d : data.draws) see(d.drawDate);
        if (range.start == domain::ALL_DATES.start) shown.start = first;
        if (range.end == domain::ALL_DATES.end) shown.end = last;
    }
    dialog->openFor(shown);
}

}  // namespace korvela::screens
