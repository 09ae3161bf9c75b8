/*
 * Builds the page for backups, restores and the shop import, and runs each of those jobs as a
 * coroutine. A button or a history row starts a job through exclusive, which keeps a second one
 * out until the first ends. The jobs hand their database work to the app context, then ask the
 * data store to load again; the store's change signal leads back to refresh, which redraws the
 * history. Both restores check the chosen file first, ask second and write last. refresh keeps a
 * copy of the listed records so that a clicked row number can be turned back into its backup.
 */
#include "DataManagementPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

#include "AppContext.h"
#include "Backups.h"
#include "ClosedBooks.h"
#include "Exports.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Format.h"
#include "JsonBackup.h"
#include "ListCells.h"
#include "Palette.h"
#include "Platform.h"
#include "Repositories.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// A file's size as people read one: "812 B", "270 KB", "4.2 MB".
QString sizeText(std::int64_t bytes) {
    // Each limit is tested on the exact value, and only the printed text is rounded. One decimal
    // is shown below 10 of a unit and none from there on: 1536 bytes gives "1.5 KB", 276480 gives
    // "270 KB". Gigabytes are the last unit and always keep one decimal.
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    const double kb = double(bytes) / 1024;
    if (kb < 1024) return QString::number(kb, 'f', kb < 10 ? 1 : 0) + QStringLiteral(" KB");
    const double mb = kb / 1024;
    if (mb < 1024) return QString::number(mb, 'f', mb < 10 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(mb / 1024, 'f', 1) + QStringLiteral(" GB");
}

// The order must match the header labels given to the history table, and the table is made with
// exactly these five columns. A new column has to be added in all three places.
enum HistoryColumn { CreatedColumn, FileColumn, KindColumn, SizeColumn, ActionColumn };
// How long the message after a database restore stays up before the app restarts; without a wait
// the window would go before it could be read.
constexpr int RELAUNCH_DELAY_MS = 800;

}  // namespace

// Lays out four cards (backups, restore, history, data location) and then connects them. The
// summary and the history table stay empty here; refresh fills them from the data store.
DataManagementPage::DataManagementPage(shell::AppContext& context, QWidget* parent)
    : LivePage(parent), m_context(context) {
    setObjectName(QStringLiteral("dataPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new shell::PageHeader(QStringLiteral("データ管理"),
                                            QStringLiteral("バックアップ・復元・移行・CSV取り込み"),
                                            this));

    // Makes a button and also enters it in m_actions, the list setBusy goes through. A job button
    // made without this helper would stay enabled while another job runs.
    const auto action = [this](const char* text, const char* name, const char* variant,
                               QWidget* owner) {
        QPushButton* b = makeButton(QString::fromUtf8(text), variant, "default", owner);
        b->setObjectName(QString::fromLatin1(name));
        m_actions.push_back(b);
        return b;
    };

    auto* backups = new shell::Card(
        QStringLiteral("バックアップ"),
        QStringLiteral("DBのスナップショットを作成。事故でデータを失わないための最重要機能です。"),
        this);
    auto* backupButtons = new QHBoxLayout;
    QPushButton* create = action("DBバックアップを作成", "createBackup", "default", backups);
    // What each JSON button is for: a copy kept in the history here, or a file to take along.
    QPushButton* json =
        action("JSON完全バックアップ（履歴に保存）", "createJsonBackup", "outline", backups);
    QPushButton* exportJsonButton =
        action("JSONを書き出す（移行・保管用）", "exportJsonBackup", "outline", backups);
    json->setToolTip(
        QStringLiteral("全データのJSONをこの端末のバックアップ履歴に保存します。"
                       "一覧の「復元」から戻せます"));
    exportJsonButton->setToolTip(
        QStringLiteral("全データのJSONを選んだ場所に書き出します。"
                       "別の端末への移行や保管に使います"));
    for (QPushButton* b : {create, json, exportJsonButton}) backupButtons->addWidget(b);
    backupButtons->addStretch(1);
    backups->content()->addLayout(backupButtons);
    // Shown and hidden by setBusy alone, so it is visible exactly while a job holds the page.
    m_progress = new QProgressBar(backups);
    m_progress->setObjectName(QStringLiteral("dataProgress"));
    m_progress->setRange(0, 0);  // busy, length unknown
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progress->hide();
    backups->content()->addWidget(m_progress);
    m_summary = makeLabel({}, "hint", backups);
    m_summary->setObjectName(QStringLiteral("backupSummary"));
    m_summary->setWordWrap(true);
    backups->content()->addWidget(m_summary);
    layout->addWidget(backups);

    auto* restore = new shell::Card(
        QStringLiteral("復元・移行"),
        QStringLiteral("JSONからの完全復元はアプリを再起動せずに実行できます。"), this);
    auto* restoreButtons = new QHBoxLayout;
    QPushButton* fromJson = action("JSONから復元", "restoreJson", "outline", restore);
    QPushButton* shop = action("Shopify売上CSVを取り込む", "importShop", "outline", restore);
    restoreButtons->addWidget(fromJson);
    restoreButtons->addWidget(shop);
    restoreButtons->addStretch(1);
    restore->content()->addLayout(restoreButtons);
    // Stays hidden until importShop has a result to report. The text is kept only in this label,
    // so it is gone when the page is built anew.
    m_lastImport = makeLabel({}, "hint", restore);
    m_lastImport->setObjectName(QStringLiteral("lastImport"));
    m_lastImport->hide();
    restore->content()->addWidget(m_lastImport);
    layout->addWidget(restore);

    auto* history =
        new shell::Card(QStringLiteral("バックアップ履歴"),
                        QStringLiteral("どのバックアップも一覧の「復元」から戻せます"), this);
    m_noHistory = makeLabel(
        QStringLiteral(
            "バックアップはまだありません。上の「DBバックアップを作成」から作成してください"),
        "hint", history);
    m_noHistory->setObjectName(QStringLiteral("noBackups"));
    m_noHistory->setWordWrap(true);
    history->content()->addWidget(m_noHistory);
    m_history = new QTableWidget(0, 5, history);
    m_history->setObjectName(QStringLiteral("backupHistory"));
    m_history->setHorizontalHeaderLabels({QStringLiteral("作成日時"), QStringLiteral("ファイル"),
                                          QStringLiteral("種類"), QStringLiteral("サイズ"),
                                          QStringLiteral("操作")});
    setUpListTable(m_history);
    // The file name column takes the width the other columns leave, so long names get the spare
    // room.
    m_history->horizontalHeader()->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    history->content()->addWidget(m_history);
    layout->addWidget(history);

    auto* place = new shell::Card(QStringLiteral("データの場所"), {}, this);
    auto* fileLine = new QHBoxLayout;
    fileLine->addWidget(makeLabel(QStringLiteral("データベースファイル: "), "hint", place));
    QLabel* fileName = makeLabel(QStringLiteral("korvela-finance.db"), nullptr, place);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fileName->setFont(mono);
    fileLine->addWidget(fileName);
    fileLine->addStretch(1);
    place->content()->addLayout(fileLine);
    QString folder;
    // If the folder can't be found out, the page is still built and the line below shows an empty
    // path instead of the error ending the constructor.
    try {
        folder = QDir::toNativeSeparators(QString::fromStdString(m_context.db.getAppDataDir()));
    } catch (const std::exception&) {
    }
    const QString home = QDir::homePath();
    // Shortens the path under the home folder for display: with the home "/home/a",
    // "/home/a/books" is shown as "~/books". The text is only shown, never used to open anything.
    if (folder.startsWith(home)) folder = QStringLiteral("~") + folder.mid(home.size());
    QLabel* where =
        makeLabel(QStringLiteral("保存先: アプリのデータフォルダ（") + shell::systemName() +
                      QStringLiteral(": ") + folder + QStringLiteral("/）"),
                  "hint", place);
    where->setObjectName(QStringLiteral("dataFolder"));
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place->content()->addWidget(where);
    m_privacy = makeLabel({}, "hint", place);
    m_privacy->setObjectName(QStringLiteral("dataPrivacy"));
    m_privacy->setWordWrap(true);
    place->content()->addWidget(m_privacy);
    // Where the books go depends on sync: never say "only here" while they are sent on.
    const auto showPrivacy = [this] {
        // The offline phase counts as sent on too: the sentence is about sync being switched on,
        // not about a connection at this moment. A phase other than these three gives the text
        // that says the data stays on this computer.
        const QString phase = m_context.syncStatus.phase();
        const bool sent = phase == QStringLiteral("online") ||
                          phase == QStringLiteral("connecting") ||
                          phase == QStringLiteral("offline");
        m_privacy->setText(
            sent ? QStringLiteral("データは") + shell::thisComputer() +
                       QStringLiteral("に保存され、クラウド同期がオンの間は同期先のクラウドにも"
                                      "送られます。")
                 : QStringLiteral("すべてのデータは") + shell::thisComputer() +
                       QStringLiteral("内にのみ保存されます。クラウド登録は不要です。"));
    };
    // Called once by hand because the signal connected next reports changes only; without this
    // call the label would be blank until the first one.
    showPrivacy();
    connect(&m_context.syncStatus, &sync::SyncStatus::changed, this, showPrivacy);
    layout->addWidget(place);
    layout->addStretch(1);

    // The outer lambda drops the task it gets back. The coroutine starts on the call and goes on
    // from the event loop, so nothing here waits for it. The inner lambda is no coroutine itself:
    // it only calls the method, whose own arguments are held by value in its frame.
    connect(create, &QPushButton::clicked, this,
            [this] { exclusive([this] { return createBackup(); }); });
    connect(json, &QPushButton::clicked, this,
            [this] { exclusive([this] { return createJson(); }); });
    connect(exportJsonButton, &QPushButton::clicked, this,
            [this] { exclusive([this] { return exportJsonBackup(); }); });
    // The empty argument makes restoreJson open the file picker; a click on a history row passes
    // that row's path instead.
    connect(fromJson, &QPushButton::clicked, this,
            [this] { exclusive([this] { return restoreJson({}); }); });
    connect(shop, &QPushButton::clicked, this,
            [this] { exclusive([this] { return importShop(); }); });
    onActionCell(m_history, ActionColumn, [this](int row, bool second) {
        // The row number comes from the table and is used as an index into m_listed, so it is
        // checked against that list before use.
        if (row < 0 || row >= int(m_listed.size())) return;
        // A copy, not a reference: the job suspends, and a refresh in the meantime replaces
        // m_listed.
        const BackupRecord record = m_listed[std::size_t(row)];
        // Every backup of the history is restored from its row: a JSON one as the JSON
        // restore does it.
        if (!second && record.kind == "db")
            exclusive([this, record] { return restoreBackup(record); });
        else if (!second)
            exclusive([this, record] { return restoreJson(record.filePath); });
        else
            removeBackup(record);
    });
    // The jobs do not touch the table themselves. They make the store load again, and its signal
    // brings the new rows to this page.
    connect(&m_context.data, &shell::DataStore::changed, this,
            &DataManagementPage::refreshWhenShown);
}

template <typename Action>
QCoro::Task<> DataManagementPage::exclusive(Action action) {
    // The test and the setting of the flag have no suspension between them, so of two quick clicks
    // the second finds the flag set and is dropped, not queued.
    if (m_busy) co_return;
    setBusy(true);
    // The page may be destroyed while the job is suspended. The guarded pointer then turns null
    // and the final reset is skipped, as there is no page left to reset.
    const QPointer<DataManagementPage> self(this);
    // The action has to report its own errors. An exception leaving it would pass over the reset
    // below, and the buttons would stay disabled.
    auto running = action();
    co_await running;
    if (self) setBusy(false);
}

// Changes the flag, the buttons and the bar together so they can't disagree. The restore text in a
// history row is a table cell and not a button, so it still takes clicks; there the flag tested in
// exclusive is what stops a second job.
void DataManagementPage::setBusy(bool busy) {
    m_busy = busy;
    for (QPushButton* b : m_actions) b->setEnabled(!busy);
    m_progress->setVisible(busy);
}

void DataManagementPage::refresh() {
    const auto& records = m_context.data.data().backups;
    // The rows drawn below and this copy come from the same records in the same order, which is
    // what lets the click handler look up a record by row number.
    m_listed = records;
    // Summed in 64 bits, as the sizes of many backups together can pass what a 32-bit integer
    // holds.
    std::int64_t total = 0;
    for (const BackupRecord& r : records) total += r.size;
    m_summary->setText(
        QStringLiteral(
            "保存先: アプリのデータフォルダ（backups/）・ 保持数は設定で変更可能（現在 ") +
        QString::number(records.size()) + QStringLiteral("件 / 合計 ") + sizeText(total) +
        QStringLiteral("）"));
    // The row count is set before the cells are filled, because setItem ignores a row that does
    // not exist. The table owns its items and deletes an old one when a new one takes its cell.
    m_history->setRowCount(int(records.size()));
    const shell::Palette& palette = shell::currentPalette();
    for (int i = 0; i < int(records.size()); ++i) {
        const BackupRecord& r = records[std::size_t(i)];
        const bool db = r.kind == "db";
        m_history->setItem(i, CreatedColumn,
                           tableCell(qText(domain::formatDateTime(r.createdAt, m_context.clock))));
        m_history->setItem(i, FileColumn, tableCell(qText(r.fileName)));
        // The books a restore replaced, kept to undo it.
        const bool before = db && backup::isPreRestoreBackup(r.fileName);
        // Three labels come from two stored kinds: a database backup is shown as "復元前" if its file
        // name marks it as made before a restore, otherwise as "DB". A kind other than "db" is
        // shown as JSON.
        QTableWidgetItem* kind = tableCell(before ? QStringLiteral("復元前")
                                           : db   ? QStringLiteral("DB")
                                                  : QStringLiteral("JSON"));
        kind->setForeground(db ? palette.positive : palette.muted);
        m_history->setItem(i, KindColumn, kind);
        m_history->setItem(i, SizeColumn, tableCell(sizeText(r.size), Qt::AlignRight));
        // One cell holds both actions. The handler connected in the constructor is told by its
        // second argument which of the two was clicked: false restores, true deletes.
        m_history->setItem(i, ActionColumn,
                           tableCell(QStringLiteral("復元   削除"), Qt::AlignCenter));
    }
    fitListTable(m_history, int(records.size()), 10);
    // Exactly one of the table and the hint is visible, so an empty history shows the hint and not
    // a bare header.
    m_history->setVisible(!records.empty());
    m_noHistory->setVisible(records.empty());
}

QCoro::Task<> DataManagementPage::createBackup() {
    // The context is taken into a local reference before the first suspension, and from there on
    // the coroutine uses it instead of the page's members. The page may be gone by the time the
    // backup is written.
    shell::AppContext& context = m_context;
    try {
        auto writing =
            context.write([&context] { return backup::createDbBackup(context.db, context.files); });
        const backup::WrittenBackup written = co_await writing;
        // The list is loaded again before the success message, so the new backup is already in the
        // store when the user is told of it.
        auto refreshing = context.data.refreshBackups();
        co_await refreshing;
        context.showToast(QStringLiteral("success"), QStringLiteral("バックアップを作成しました"),
                          qText(backup::fileNameOf(written.path)));
    } catch (const std::exception& e) {
        qWarning("backup failed: %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("バックアップに失敗しました"),
                          QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DataManagementPage::createJson() {
    shell::AppContext& context = m_context;
    try {
        // Only the path is passed on from the result, since the message needs no more than the
        // file name at its end.
        auto writing = context.write(
            [&context] { return backup::createJsonBackup(context.db, context.files).path; });
        const std::string path = co_await writing;
        auto refreshing = context.data.refreshBackups();
        co_await refreshing;
        context.showToast(QStringLiteral("success"),
                          QStringLiteral("JSON完全バックアップを作成しました"),
                          qText(backup::fileNameOf(path)));
    } catch (const std::exception& e) {
        qWarning("json backup failed: %s", e.what());
        context.showToast(QStringLiteral("error"),
                          QStringLiteral("JSONバックアップに失敗しました"));
    }
}

// Works in two steps: the text is built away from the UI thread, then the save is started with the
// finished text. Unlike createJson it adds nothing to the history, so the backups are not loaded
// again.
QCoro::Task<> DataManagementPage::exportJsonBackup() {
    shell::AppContext& context = m_context;
    std::string text;
    try {
        auto building = context.runOffUi(
            [&context] { return backup::jsonBackupText(backup::buildJsonBackup(context.db)); });
        text = co_await building;
    } catch (const std::exception& e) {
        qWarning("json export failed: %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("JSONバックアップに失敗しました"),
                          QString::fromUtf8(e.what()));
        // Ends here so that a failed build doesn't go on to save an empty file.
        co_return;
    }
    saveExportFile(context, "korvela-finance-backup-" + domain::todayIso(context.clock) + ".json",
                   QByteArray::fromStdString(text), "JSON", "json");
}

namespace {

// The restore's question, with what each table holds now and after, and the file's rows
// the closed books keep out.
std::string jsonRestoreQuestion(const std::vector<backup::JsonRestoreTable>& counts) {
    // Builds the text in three parts: one line of counts per table, the tables that would end up
    // empty, and the rows left out because of the closed books. The last two appear only if there
    // is something to name.
    std::string text =
        "JSONバックアップから復元します。現在のデータは置き換えられます。よろしいですか？\n";
    std::string emptied;
    for (const backup::JsonRestoreTable& t : counts) {
        // These tables get no line of counts and are not named among the emptied ones. Rows they
        // list as closed are still gathered by the later loop, which goes through all tables.
        if (t.table == "settings" || t.table == "audit_log" || t.table == "shared_settings")
            continue;
        // With 120 rows now and 90 in the file, the line reads "120件 → 90件" after the table's
        // label.
        text += "\n" + t.label + " " + std::to_string(t.now) + "件 → " +
                std::to_string(t.restored) + "件";
        // Only a table that loses its rows is named. One that is empty now and stays empty (0 → 0)
        // is no loss and is left out.
        if (t.restored == 0 && t.now > 0) emptied += (emptied.empty() ? "" : "、") + t.label;
    }
    if (!emptied.empty()) text += "\n\n※ " + emptied + "は空になります。";
    // The closed books stay as filed; what of the file that leaves out is said here.
    std::vector<std::string> closed;
    // The rows of all tables go into one list, so the limit below holds for the whole question and
    // not for each table.
    for (const backup::JsonRestoreTable& t : counts)
        closed.insert(closed.end(), t.closedRows.begin(), t.closedRows.end());
    if (!closed.empty()) {
        text += "\n\n※ 締め日以前の記録は今のまま残します。ファイルの次の" +
                std::to_string(closed.size()) + "件は復元しません:";
        constexpr std::size_t SHOWN = 10;
        // With 13 closed rows the first 10 are listed and the tail line says 3 more; with exactly
        // 10 there is no tail line.
        for (std::size_t i = 0; i < closed.size() && i < SHOWN; ++i) text += "\n・" + closed[i];
        if (closed.size() > SHOWN) text += "\n…ほか" + std::to_string(closed.size() - SHOWN) + "件";
    }
    return text;
}

}  // namespace

// Replaces all data with that of a JSON file. No file chosen, a refused file and a declined
// question each end it before anything is written. The name of a history file skips the picker but
// not the checks or the question.
QCoro::Task<> DataManagementPage::restoreJson(std::string chosen) {
    shell::AppContext& context = m_context;
    // The picker opens where the app keeps its backups: a hidden folder on most systems.
    const std::optional<std::string> path =
        !chosen.empty() ? std::optional(chosen)
                        : context.files.pickFile(
                              {"JSON", {"json"}},
                              context.files.joinPath({context.db.getAppDataDir(), "backups"}));
    // Closing the picker is a choice and not an error, so it ends without a message.
    if (!path) co_return;
    // The file is read and checked whole before anything is asked: a file the restore would
    // refuse never reaches the question.
    Json file;
    std::vector<backup::JsonRestoreTable> counts;
    try {
        // Reading, parsing and comparing with the current tables may take long, so all of it runs
        // off the UI thread. The path is copied into the lambda, and both results come back as one
        // pair.
        auto reading = context.runOffUi([&context, p = *path] {
            Json parsed = backup::parseJsonBackupText(context.files.readFileText(p));
            auto checked = backup::checkJsonBackup(context.db, parsed);
            return std::make_pair(std::move(parsed), std::move(checked));
        });
        std::tie(file, counts) = co_await reading;
    } catch (const std::exception& e) {
        qWarning("json restore refused: %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("JSONから復元できません"),
                          QString::fromUtf8(e.what()));
        co_return;
    }
    // The question is asked with the counts found by the check, and nothing has been changed yet:
    // a "no" leaves the books as they are.
    if (!context.files.confirmAction(jsonRestoreQuestion(counts))) co_return;
    try {
        // The books it replaces are kept first, as a database restore keeps them.
        auto restoring = context.write([&context, file = std::move(file)] {
            // The order matters: if the backup of the current books throws, the restore below is
            // not reached and no data is replaced without a way back.
            backup::createPreRestoreBackup(context.db, context.files);
            backup::restoreJsonBackup(context.db, file);
        });
        co_await restoring;
    } catch (const std::exception& e) {
        qWarning("json restore failed: %s", e.what());
        context.showToast(QStringLiteral("error"), QString::fromUtf8(e.what()));
        co_return;
    }
    // The whole store is loaded, not just the list of backups, because a restore replaces the
    // records behind the other pages too.
    auto refreshing = context.data.refresh();
    co_await refreshing;
    context.showToast(
        QStringLiteral("success"), QStringLiteral("JSONから完全復元しました"),
        QStringLiteral(
            "全データを置き換えました。元のデータは「復元前」のバックアップに残っています"));
}

QCoro::Task<> DataManagementPage::importShop() {
    const QPointer<DataManagementPage> self(this);
    auto importing = importShopCsv(m_context, window());
    const std::optional<exports::ImportResult> result = co_await importing;
    // This job writes to a label of the page after its wait, so the page must still exist. Without
    // a result the label keeps the text of the last import that gave one.
    if (!self || !result) co_return;
    m_lastImport->setText(QStringLiteral("最終取り込み: ") + QString::number(result->orders) +
                          QStringLiteral("注文 ・ ") + QString::number(result->products) +
                          QStringLiteral("商品 ・ ") + QString::number(result->expenses) +
                          QStringLiteral("経費"));
    m_lastImport->show();
}

// Puts a database backup in place of the live file, then restarts the app. The record is taken by
// value, so it stays valid in the coroutine while the page's list is rebuilt.
QCoro::Task<> DataManagementPage::restoreBackup(BackupRecord record) {
    shell::AppContext& context = m_context;
    // The file is checked before the question: a refusal is said at once, and the filed
    // records it would change are named in the question.
    std::vector<std::string> filed;
    std::optional<QString> refused;
    try {
        // The lambda fills the list by reference. That works because the list lives in this
        // coroutine's frame, which stays suspended until the check is done.
        auto checking = context.write([&context, &filed, path = record.filePath] {
            filed = backup::checkDbBackup(context.db, path);
        });
        co_await checking;
    } catch (const std::exception& e) {
        refused = QString::fromUtf8(e.what());
    }
    if (refused) {
        context.showToast(QStringLiteral("error"),
                          QStringLiteral("バックアップの復元に失敗しました"), *refused);
        co_return;
    }
    std::string question = "このバックアップから復元します。アプリが再起動します。よろしいですか？";
    if (!filed.empty()) {
        // The closing date is looked up only when there are filed records to warn about; otherwise
        // the question stays at its first sentence.
        const std::string closed = db::closedThrough(context.data.data().sharedSettings);
        question += "\n\n締め日（" + domain::formatDateJa(closed) +
                    "）以前の次の記録が、バックアップの内容に変わります。締め日はそのまま残ります:";
        // At most 20 records are named: with 26 the list stops after 20 and the last line says 6
        // more.
        for (std::size_t i = 0; i < filed.size() && i < 20; ++i) question += "\n・" + filed[i];
        if (filed.size() > 20) question += "\n・ほか" + std::to_string(filed.size() - 20) + "件";
    }
    if (!context.files.confirmAction(question)) co_return;
    // The error is kept in a variable and dealt with after the handler, because C++ does not allow
    // co_await inside a catch block and the failure path has to wait for a refresh.
    std::optional<QString> failure;
    try {
        auto restoring = context.write([&context, path = record.filePath] {
            backup::restoreDbBackup(context.db, context.files, path);
        });
        co_await restoring;
    } catch (const std::exception& e) {
        qWarning("backup restore failed: %s", e.what());
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        context.showToast(QStringLiteral("error"),
                          QStringLiteral("バックアップの復元に失敗しました"), *failure);
        // The connection opens again on the live file.
        auto refreshing = context.data.refresh();
        co_await refreshing;
        co_return;
    }
    context.showToast(QStringLiteral("success"), QStringLiteral("バックアップから復元します"),
                      QStringLiteral("アプリを再起動します…"));
    host::FileModule* files = &context.files;
    // The timer is tied to the application object and captures only the file module, so the
    // restart still happens if this page is destroyed during the delay.
    QTimer::singleShot(RELAUNCH_DELAY_MS, qApp, [files] {
        // An exception must not leave a function called by Qt's event loop, so a failed relaunch
        // is only logged and the app keeps running.
        try {
            files->relaunchApp();
        } catch (const std::exception& e) {
            qWarning("relaunch failed: %s", e.what());
        }
    });
}

// Hands the question, the deletion and the reload to confirmAndDelete as separate pieces. Both
// lambdas reach the data through the context and not through the page, and the record is copied
// into the one that deletes.
QCoro::Task<> DataManagementPage::removeBackup(BackupRecord record) {
    shell::AppContext& context = m_context;
    auto deleting = confirmAndDelete(
        context, "", "このバックアップを削除しますか？",
        [&context, record] {
            backup::deleteBackup(context.db, context.files, record.id, record.filePath);
        },
        [&context] { return context.data.refreshBackups(); }, "backup delete failed",
        QStringLiteral("削除に失敗しました"));
    co_await deleting;
}

}  // namespace korvela::screens
