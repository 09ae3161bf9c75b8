/*
 * Exports the books as journal entries in a CSV for accounting software and keeps a register of
 * what was written, so that a later export carries only additions, corrections and reversals.
 * Opening the dialog sets the period and reads the register. An export reads the register again,
 * copies the records it needs, plans and formats the entries off the UI thread, asks about late
 * changes, saves the files and only then records them. The coroutines hold a guard on the dialog,
 * because it may be gone when an await returns. Two free functions open the dialog and show on a
 * record's form where it was exported.
 */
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
    return std::string(domain::journalProductName(key));
}

// The records of the ranges, copied for the worker: the books on screen may change while
// it runs.
domain::DataSnapshot booksOf(const domain::DataSnapshot& data,
                             const std::vector<domain::DateRange>& ranges) {
    const auto within = [&](std::string_view day) { return domain::isInAnyRange(day, ranges); };
    domain::DataSnapshot books;
    // These go over whole, lots outside the ranges included; only the dated records below are
    // filtered. The functions that make the entries are given the ranges as well.
    books.products = data.products;
    books.costItemsByProduct = data.costItemsByProduct;
    books.batchesByProduct = data.batchesByProduct;
    books.filed = data.filed;
    books.unitCosts = data.unitCosts;
    // Of the stock movements only household use is taken along, so no other type reaches the
    // journal.
    for (const InventoryEntry& m : data.inventoryEntries)
        if (m.type == StockMovement::Household && within(m.entryDate))
            books.inventoryEntries.push_back(m);
    for (const Order& o : data.orders)
        if (within(o.orderDate)) books.orders.push_back(o);
    for (const Expense& e : data.expenses)
        if (within(e.expenseDate)) books.expenses.push_back(e);
    for (const Draw& d : data.draws)
        if (within(d.drawDate)) books.draws.push_back(d);
    return books;
}

}  // namespace

// Built once per window and then reused: closing merely hides the dialog, so the format and the
// check boxes keep their state until the next opening, while openFor sets the dates anew.
JournalExportDialog::JournalExportDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("会計ソフト用の仕訳を書き出す"),
            QStringLiteral("注文・経費・ねん出・ロットを仕訳にして、会計ソフトで取り込めるCSVに"
                           "書き出します。会計ソフトは同じ仕訳を二度取り込んでも気付かず、取り"
                           "消しもできないため、書き出した仕訳を記録ごとに残し、後からの追加・"
                           "変更・削除だけを次の書き出しで届けます。"),
            true, parent),
      m_context(context) {
    // openJournalExport finds the existing dialog by this name, so the two must change together.
    setObjectName(QStringLiteral("journalExportDialog"));
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("journalFormat"));
    // The key stored with each item is what the rest of the dialog reads back; the label is only
    // shown.
    for (exports::JournalFormat f : exports::JOURNAL_FORMATS)
        m_format->addItem(qText(exports::journalFormatLabel(f)),
                          qText(exports::journalFormatKey(f)));
    m_start = dateField(QStringLiteral("journalStart"), this);
    m_end = dateField(QStringLiteral("journalEnd"), this);
    m_pending = new QCheckBox(QStringLiteral("未入金を含める"), this);
    m_pending->setObjectName(QStringLiteral("includePending"));
    m_pending->setToolTip(QStringLiteral("保留の注文を売掛金の売上として含めます"));
    m_stock = new QCheckBox(QStringLiteral("締めた年度の期首・期末の棚卸を含める"), this);
    m_stock->setObjectName(QStringLiteral("includeStock"));
    m_stock->setChecked(true);
    m_stock->setToolTip(
        QStringLiteral("締め日に保存した期末商品棚卸高を、年度末と翌年度の初日の"
                       "仕訳にします"));
    m_split = new QCheckBox(QStringLiteral("1,000行ごとにファイルを分ける（弥生会計 Next）"), this);
    m_split->setObjectName(QStringLiteral("splitFiles"));
    m_split->setToolTip(QStringLiteral("仕訳の途中では分けません"));
    m_correctionDay = new QComboBox(this);
    m_correctionDay->setObjectName(QStringLiteral("correctionDay"));
    // The item data is what counts: exportJournal takes 1 as the record's day and any other value
    // as the day of export.
    m_correctionDay->addItem(QStringLiteral("書き出す日（今日）"), 0);
    m_correctionDay->addItem(QStringLiteral("元の記録の日"), 1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(new shell::Field(QStringLiteral("会計ソフト"), m_format), 0, 0, 1, 2);
    grid->addWidget(new shell::Field(QStringLiteral("開始日"), m_start), 1, 0);
    grid->addWidget(new shell::Field(QStringLiteral("終了日"), m_end), 1, 1);
    grid->addWidget(m_pending, 2, 0);
    grid->addWidget(m_stock, 2, 1);
    // The last row, below the correction day, so that hiding the box leaves no gap between other
    // fields.
    grid->addWidget(m_split, 4, 0, 1, 2);
    // Only 弥生会計 Next takes a limited number of rows a file.
    const auto showSplit = [this] {
        // This only hides the box and leaves its tick; exportJournal checks the format again, so a
        // hidden tick has no effect.
        m_split->setVisible(m_format->currentData().toString() == QLatin1String("yayoi"));
    };
    connect(m_format, &QComboBox::currentIndexChanged, this, showSplit);
    // The signal reports later changes only, so the first state has to be set by hand.
    showSplit();
    grid->addWidget(new shell::Field(QStringLiteral("訂正仕訳の日付"), m_correctionDay,
                                     QStringLiteral("書き出した後に変更・削除された記録は、元の"
                                                    "仕訳を取り消す仕訳と新しい仕訳で届きます")),
                    3, 0, 1, 2);
    body()->addLayout(grid);
    auto* note =
        makeLabel(QStringLiteral("返金済・キャンセルの注文は含めません。勘定科目と税区分は設定の"
                                 "「会計ソフトへの書き出し」で変えられます。"),
                  "hint", this);
    note->setWordWrap(true);
    body()->addWidget(note);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("journalProgress"));
    // Thousandths of the work, the scale on which exportJournal reports progress.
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
    // Has to follow the call for all columns, which would otherwise reset this one; the period
    // takes whatever width is left.
    m_register->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_register->setMinimumHeight(160);
    m_register->hide();  // until the register is read
    body()->addWidget(m_register);

    m_error = addErrorLine();
    m_export = addCancelAndSave(QStringLiteral("書き出す"));
    m_export->setObjectName(QStringLiteral("exportJournal"));
    connect(m_export, &QPushButton::clicked, this, &JournalExportDialog::exportJournal);
    // Hidden rather than deleted, so that openJournalExport can use it again.
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
}

void JournalExportDialog::openFor(const domain::DateRange& range) {
    // A period that runs on past today is offered up to today.
    const std::string today = domain::todayIso(m_context.clock);
    // ISO dates sort as text in calendar order, so std::min picks the earlier day. With today at
    // 2026-05-10, the year 2026 is offered as 2026-01-01 to 2026-05-10, and a period wholly in the
    // future shrinks to today alone.
    setDateText(m_start, std::min(range.start, today));
    setDateText(m_end, std::min(range.end, today));
    m_error->hide();
    m_progress->hide();
    open();
    // Not awaited: the dialog is already on screen and the table fills in when the read is done.
    // Failures are handled inside readRegister.
    readRegister();
}

void JournalExportDialog::showError(const QString& text) {
    m_error->setText(text);
    // An empty text hides the line, which is how exportJournal clears an earlier message.
    m_error->setVisible(!text.isEmpty());
}

// Gives true once m_records and the table show the register. False means that the read failed or
// that the dialog went away meanwhile, so a caller has to test its own guard before touching any
// member.
QCoro::Task<bool> JournalExportDialog::readRegister() {
    const QPointer<JournalExportDialog> self(this);
    // The worker gets the bare pointer and so needs nothing of the dialog, which may be gone
    // before it finishes.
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
    // This replaces every record, so no pointer or reference into m_records may be kept across a
    // call.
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
        // Captures `row` by reference and so follows the counter as the loop moves on.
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
        // The handler keeps its own copy of the id, because `r` ends with the loop and m_records
        // is replaced on the next read.
        const RecordId id = r.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { removeRecord(id); });
        m_register->setCellWidget(row, 4, remove);
        ++row;
    }
}

// Deletes one export from the register, not the file it wrote. exportJournal decides from the
// register what is already delivered, hence the question first.
QCoro::Task<> JournalExportDialog::removeRecord(RecordId id) {
    if (!m_context.files.confirmAction(
            "この書き出しの記録を削除しますか？\n\n削除すると、この書き出しで書いた仕訳がもう一度"
            "書き出されます。会計ソフトに取り込み済みなら、二重に取り込まないようご注意ください。"))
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
    // The record is deleted by now; with the dialog gone only the table is left to refresh, and
    // there is none.
    if (!self) co_return;
    // Read again instead of dropping one row, so the table also shows what changed in the database
    // meanwhile.
    auto reading = readRegister();
    co_await reading;
}

// Runs one export from the checks to the register. Each early return before the write at the end
// leaves the register as it was, so the same period can be exported again.
QCoro::Task<> JournalExportDialog::exportJournal() {
    // The button doubles as the sign that an export is at work: it is disabled during the register
    // read and the build.
    if (!m_export->isEnabled()) co_return;
    showError({});
    const domain::Clock& clock = m_context.clock;
    for (const auto& [field, label] :
         {std::pair{m_start, QStringLiteral("開始日")}, std::pair{m_end, QStringLiteral("終了日")}})
        if (const auto problem = dateProblem(field, label)) co_return showError(*problem);
    // Both dates passed dateProblem, so neither text is empty and they can be compared as strings.
    // Equal dates are a valid period of one day.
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
    // The key tells the register which software an export was for; the label is used only in
    // messages to the user.
    const std::string key(exports::journalFormatKey(*format));
    const std::string label(exports::journalFormatLabel(*format));

    // The register as it stands now: another device may have exported meanwhile.
    const QPointer<JournalExportDialog> self(this);
    // The read suspends this coroutine and lets the UI run, so a second click has to be kept out.
    m_export->setEnabled(false);
    auto reading = readRegister();
    const bool read = co_await reading;
    // Tested before the button is touched, since `read` is also false when the dialog is gone.
    if (!self) co_return;
    m_export->setEnabled(true);
    // Without the register nothing says what is exported already: nothing is written.
    if (!read) co_return;
    db::Db* db = &m_context.db;
    db::JournalWrittenBook written;
    try {
        auto loading = m_context.runOffUi([db, key] { return db::journalWritten(*db, key); });
        written = co_await loading;
    } catch (const std::exception& error) {
        qWarning("journal register read failed: %s", error.what());
        if (self) showError(QStringLiteral("書き出しの記録を読み込めませんでした"));
        co_return;
    }
    if (!self) co_return;
    std::vector<domain::DateRange> covered;
    // These point into m_records, so they must be used up before the next await, when the register
    // could be read again.
    std::vector<const JournalExport*> legacy;  // from before the register by record
    for (const JournalExport& r : m_records) {
        // Each accounting software has its own history: what went to one says nothing about
        // another.
        if (r.format != key) continue;
        covered.push_back({r.rangeStart, r.rangeEnd});
        // An export that has no lines by record in the register counts as one of the older kind.
        if (!written.exportsWithLines.contains(r.id)) legacy.push_back(&r);
    }
    // The range and every day exported before it: records may have come, changed or gone
    // there since.
    const std::vector<domain::DateRange> ranges = domain::consideredDays(wanted, covered);
    // The books on screen. This reference is used only until the copies for the worker are made,
    // before the next await.
    const domain::DataSnapshot& data = m_context.data.data();
    // An export from before the register by record wrote every record of its days that
    // existed when it was made: they count as written as they stand.
    std::map<domain::WrittenKey, RecordId> adoptable;
    for (const JournalExport* r : legacy) {
        const domain::DateRange days{r->rangeStart, r->rangeEnd};
        const auto adopt = [&](domain::JournalSource source, RecordId id, const std::string& day,
                               const std::string& created) {
            // For an export of January made on February 3, an order dated January 20 is adopted if
            // it was entered by then. Entered on February 10, it was not in that file and has to
            // go out now. Where older exports overlap, try_emplace keeps the first one that
            // matches.
            if (domain::isInRange(day, days) && created <= r->exportedAt)
                adoptable.try_emplace({source, id}, r->id);
        };
        for (const Order& o : data.orders)
            adopt(domain::JournalSource::Order, o.id, o.orderDate, o.createdAt);
        for (const Expense& e : data.expenses)
            adopt(domain::JournalSource::Expense, e.id, e.expenseDate, e.createdAt);
        for (const Draw& d : data.draws)
            adopt(domain::JournalSource::Draw, d.id, d.drawDate, d.createdAt);
    }
    // Shared, so that passing the job to the worker copies a pointer and not the books.
    auto books = std::make_shared<domain::DataSnapshot>(booksOf(data, ranges));
    const domain::JournalAccounts accounts = db::journalAccounts(data.sharedSettings);
    const std::map<std::string, std::string> lines =
        db::statementLineChoices(data.sharedSettings, data.categories);
    const bool pending = m_pending->isChecked();
    const bool stock = m_stock->isChecked();
    // 0 stands for no splitting, whether the format is another one or the box is not ticked.
    const std::int64_t maxRows = *format == exports::JournalFormat::Yayoi && m_split->isChecked()
                                     ? exports::YAYOI_ROWS_PER_FILE
                                     : 0;
    const std::string today = domain::todayIso(clock);
    const domain::CorrectionDay when = m_correctionDay->currentData().toInt() == 1
                                           ? domain::CorrectionDay::RecordDay
                                           : domain::CorrectionDay::ExportDay;
    // The progress callback may outlive the dialog, so it holds a guard on the bar instead of
    // `this`.
    const QPointer<QProgressBar> bar(m_progress);
    m_progress->setValue(0);
    m_progress->show();
    m_export->setEnabled(false);
    // Called while the worker builds the file, but a widget may be changed only on the UI thread,
    // so the update is queued there. 250 of 2,000 done gives 250 × 1000 / 2000 = 125; a total of 0
    // shows a full bar instead of dividing by zero.
    const exports::JournalProgress progress = [bar](std::int64_t done, std::int64_t total) {
        QMetaObject::invokeMethod(
            bar.data(),
            [bar, done, total] {
                if (bar) bar->setValue(total > 0 ? int(done * 1000 / total) : 1000);
            },
            Qt::QueuedConnection);
    };
    // What the worker hands back in one piece. `adopted` pairs each line with the id of the older
    // export it belongs to.
    struct Built {
        exports::JournalFile file;
        domain::JournalPlan plan;
        std::vector<std::pair<RecordId, domain::JournalPlan::Line>> adopted;
        std::vector<std::string> doubled;  // records two exports wrote as new
    };
    Built built;
    std::optional<QString> failure;
    try {
        // Everything is captured by value, so the job depends neither on the dialog nor on the
        // live books. `records` is moved in and changed there, hence `mutable`; `written.records`
        // must not be read afterwards.
        auto building = m_context.runOffUi([books, ranges, covered, accounts, lines, pending, stock,
                                            maxRows, progress, today, when, adoptable,
                                            records = std::move(written.records),
                                            format = *format]() mutable {
            Built b;
            std::vector<domain::JournalEntry> entries =
                domain::journalEntries(*books, ranges, accounts, lines, pending);
            // Added before the planning, so the stock entries go through the same comparison with
            // the register as the others.
            if (stock)
                for (domain::JournalEntry& e : domain::stockEntries(*books, ranges, accounts))
                    entries.push_back(std::move(e));
            for (const domain::JournalEntry& e : entries) {
                const domain::WrittenKey key{e.source, e.recordId};
                const auto exportId = adoptable.find(key);
                // What the register already says about a record wins; adoption fills in only those
                // it does not know.
                if (exportId == adoptable.end() || records.contains(key)) continue;
                const std::string version = domain::entryVersion(e);
                // Entered as added in its present version, so that the plan finds it written
                // already and unchanged.
                records[key] = {"add", version, e, 1};
                // Kept for the register too, under the older export's id, so that the write at the
                // end can give that export the lines it lacks.
                b.adopted.push_back({exportId->second, {e.source, e.recordId, "add", version, e}});
            }
            // Added by more than one export and not deleted since: the software may hold such an
            // entry twice.
            for (const auto& [key, w] : records)
                if (w.adds > 1 && w.kind != "delete")
                    b.doubled.push_back(w.entry.date + " " + w.entry.memo);
            // Has to come after the adoption; planned earlier, the adopted records would look new
            // and be written a second time.
            b.plan = domain::planJournal(entries, records, ranges, covered, today, when);
            // The file is made from the plan's entries, which hold what is still to be delivered,
            // and not from the full list above.
            b.file = exports::journalCsv(format, b.plan.entries, accounts.taxCategory, progress,
                                         maxRows, accounts.freeeWallets);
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
    const domain::JournalPlan& plan = built.plan;
    // Nothing to write, so no file and no register entry. The message depends on whether this
    // software has had an export before.
    if (built.file.entries == 0)
        co_return showError(
            !covered.empty()
                ? qText("この期間は" + label +
                        "にすべて書き出し済みです。書き出した後に追加・変更・削除された記録も"
                        "ありません。")
                : QStringLiteral("この期間に書き出す仕訳はありません"));
    // What happened since an earlier export is said before anything is written.
    if (plan.lateAdded + plan.changed + plan.deleted > 0 || !built.doubled.empty()) {
        std::string question = label + "に書き出した後の記録の動きも書き出します:\n\n" +
                               "書き出し後に追加 " + std::to_string(plan.lateAdded) + "件・変更 " +
                               std::to_string(plan.changed) + "件・削除 " +
                               std::to_string(plan.deleted) + "件";
        // The new entry is mentioned only if something changed: with 0 changed and 2 deleted, the
        // question speaks of reversals alone.
        if (plan.changed + plan.deleted > 0)
            question += std::string("\n\n変更・削除は、元の仕訳を取り消す仕訳（摘要「取消」）") +
                        (plan.changed > 0 ? "と新しい仕訳（摘要「訂正」）" : "") + "を" +
                        (when == domain::CorrectionDay::ExportDay ? "今日" : "元の記録の日") +
                        "の日付で書き出します。";
        if (!built.doubled.empty()) {
            question +=
                "\n\n次の記録は2つの端末から二重に書き出されています。会計ソフトで"
                "片方を削除してください:";
            // At most five are named: of seven, five are listed and the last line says that there
            // are 2 more.
            for (std::size_t n = 0; n < built.doubled.size() && n < 5; ++n)
                question += "\n・" + built.doubled[n];
            if (built.doubled.size() > 5)
                question += "\nほか" + std::to_string(built.doubled.size() - 5) + "件";
        }
        question += "\n\nよろしいですか？";
        // A "no" ends here with no file saved and nothing recorded, as both come later.
        if (!m_context.files.confirmAction(question)) co_return;
    }

    // The path of the first saved file, which the closing notice names.
    std::optional<std::string> saved;
    if (built.file.parts.size() <= 1) {
        saved = saveExportFileQuietly(m_context, exports::journalFileName(*format, wanted),
                                      built.file.bytes, "CSV", "csv");
        if (!saved) co_return;  // cancelled or failed: nothing is recorded
    } else {
        // One file after another, each named by its place; the register is written once all
        // are saved.
        const std::string name = exports::journalFileName(*format, wanted);
        // Takes off the four characters of ".csv" so that the place can go before it: with three
        // parts, "name.csv" gives "name-1of3.csv".
        const std::string stem = name.substr(0, name.size() - 4);
        const std::size_t count = built.file.parts.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::optional<std::string> part = saveExportFileQuietly(
                m_context,
                stem + "-" + std::to_string(i + 1) + "of" + std::to_string(count) + ".csv",
                built.file.parts[i], "CSV", "csv");
            // Parts already saved stay on disk but are not registered, so the next export delivers
            // all entries again; the notice therefore says not to import them. If the first part
            // is cancelled, nothing was saved and there is nothing to warn about.
            if (!part) {
                if (i > 0)
                    m_context.showToast(
                        QStringLiteral("error"), QStringLiteral("書き出しを途中で止めました"),
                        QStringLiteral("保存した分のファイルは取り込まず、もう一度書き出して"
                                       "ください。"));
                co_return;
            }
            if (!saved) saved = part;
        }
    }

    // Registers the period the user chose, not the wider `ranges` that were searched for late
    // changes.
    const JournalExportInput input{key, wanted.start, wanted.end, built.file.entries};
    try {
        // Comes after the files on purpose: recorded first, a cancelled or failed save would leave
        // entries marked as delivered that no file contains. The new lines and the adopted ones go
        // to the register in the same call.
        auto recording =
            m_context.write([db, input, lines = plan.register_, adopted = built.adopted] {
                db::recordJournalExport(*db, input, lines, adopted);
            });
        co_await recording;
    } catch (const std::exception& error) {
        // The file exists but the register does not know it, so the next export would write the
        // same entries again; the notice warns against importing both.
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
    if (built.file.parts.size() > 1)
        description += QStringLiteral("1,000行ごとに%1つのファイルに分けました。")
                           .arg(built.file.parts.size());
    if (built.file.replaced > 0)
        description +=
            QStringLiteral("Shift-JISにない文字 %1字を「?」にしました。").arg(built.file.replaced);
    m_context.showToast(QStringLiteral("success"), QStringLiteral("仕訳を書き出しました"),
                        description);
    if (!self) co_return;
    // Brings the export just recorded into the table.
    auto rereading = readRegister();
    co_await rereading;
}

// Tells on a record's form to which software its entry has already gone, and when. The note stays
// hidden if it was never exported or if the read fails; a failure is only logged, since the form
// works without it.
QCoro::Task<> showJournalExported(shell::AppContext& context, QLabel* note,
                                  domain::JournalSource source, RecordId id) {
    const QPointer<QLabel> shown(note);
    // Hidden before the read, so that the note of a record shown earlier does not stand beside
    // this one.
    note->hide();
    db::Db* db = &context.db;
    std::vector<std::pair<std::string, std::string>> written;
    try {
        auto reading =
            context.runOffUi([db, source, id] { return db::journalWrittenOf(*db, source, id); });
        written = co_await reading;
    } catch (const std::exception& error) {
        qWarning("journal register read failed: %s", error.what());
        co_return;
    }
    // The label may have gone with its form during the read.
    if (!shown || written.empty()) co_return;
    QStringList where;
    for (const auto& [format, at] : written)
        where << qText(formatName(format)) + QStringLiteral("（") +
                     qText(domain::formatDateTime(at, context.clock)) + QStringLiteral("）");
    shown->setText(QStringLiteral("仕訳を書き出し済み: ") + where.join(QStringLiteral("、")) +
                   QStringLiteral("。変更・削除すると、次の書き出しで元の仕訳を取り消す訂正"
                                  "仕訳として届きます。"));
    shown->show();
}

void openJournalExport(shell::AppContext& context, QWidget* window,
                       const domain::DateRange& range) {
    auto* dialog = window->findChild<JournalExportDialog*>(QStringLiteral("journalExportDialog"));
    // The window becomes the parent, so the dialog lives as long as the window and is found there
    // next time.
    if (!dialog) dialog = new JournalExportDialog(context, window);
    // "All dates" has no day a date field can show: the books' own first and last days.
    domain::DateRange shown = range;
    if (range.start == domain::ALL_DATES.start || range.end == domain::ALL_DATES.end) {
        const std::string today = domain::todayIso(context.clock);
        // Both start at today, so empty books give today alone. With records from 2025-03-02 to
        // 2025-11-30 and today at 2026-01-15, the period becomes 2025-03-02 to 2026-01-15. A
        // record dated later can push `last` past today; openFor brings it back.
        std::string first = today, last = today;
        const auto see = [&](const std::string& date) {
            // Only the first ten characters, the day, are compared. A date that cannot be read is
            // passed over, as it would otherwise distort the order of the texts.
            if (!domain::parseDate(date.substr(0, 10))) return;
            first = std::min(first, date.substr(0, 10));
            last = std::max(last, date.substr(0, 10));
        };
        const domain::DataSnapshot& data = context.data.data();
        for (const Order& o : data.orders) see(o.orderDate);
        for (const Expense& e : data.expenses) see(e.expenseDate);
        for (const Draw& d : data.draws) see(d.drawDate);
        // Each end is replaced on its own, so a range open on one side keeps the day it does have
        // on the other.
        if (range.start == domain::ALL_DATES.start) shown.start = first;
        if (range.end == domain::ALL_DATES.end) shown.end = last;
    }
    dialog->openFor(shown);
}

}  // namespace korvela::screens
