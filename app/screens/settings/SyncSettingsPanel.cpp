/*
 * Shows the state of cloud sync and lets the user connect, sign in, pause, resume and sign out.
 * The first show of a visit runs load(), which fills the fields; from then on render() derives
 * what is visible from SyncStatus and the stored connection at each status change. Actions that
 * work on the account, the settings or the log go through runAction(), which admits one at a time
 * and reads the connection again afterwards. The panel can be destroyed while a coroutine waits,
 * so after a co_await its members are touched only behind a QPointer check.
 */
#include "SyncSettingsPanel.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "AppContext.h"
#include "Backups.h"
#include "CloudAccount.h"
#include "Database.h"
#include "FormFields.h"
#include "Format.h"
#include "SyncEngine.h"
#include "SyncLog.h"
#include "SyncMeta.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// Gives the frame a QVBoxLayout, which the static_casts in the constructor rely on: they need
// addLayout(), and a plain QLayout does not offer it.
QFrame* box(const char* role, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("role", QString::fromLatin1(role));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    return frame;
}

QLabel* wrapped(const QString& text, const char* role, QWidget* parent) {
    QLabel* label = makeLabel(text, role, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Shifts the instant by the clock's offset at that instant, then splits it into date and time of
// day. 23:30 UTC on 5 January 2024 with an offset of nine hours becomes 2024/1/6 8:30:00; only
// minutes and seconds are padded to two digits.
QString SyncSettingsPanel::localDateTime(const std::string& timestamp, const domain::Clock& clock) {
    const std::int64_t ms = db::parseTimestampMs(timestamp, clock);
    // 0 stands for a text that gave no time, so the text itself is shown instead of a date in
    // 1970.
    if (ms == 0) return QString::fromStdString(timestamp);
    using namespace std::chrono;
    const domain::TimePoint at{milliseconds{ms}};
    const auto local = at + clock.utcOffset(at);
    // floor() rounds down also before 1970, so the rest taken below as the time of day is never
    // negative.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{floor<seconds>(local - day)};
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(int(ymd.year()))
        .arg(unsigned(ymd.month()))
        .arg(unsigned(ymd.day()))
        .arg(time.hours().count())
        .arg(time.minutes().count(), 2, 10, QLatin1Char('0'))
        .arg(time.seconds().count(), 2, 10, QLatin1Char('0'));
}

// Creates all parts once; later only their texts and visibility change. The body stays hidden
// behind the loading label until load() has values for it, so empty fields are not shown as if
// they were the stored ones.
SyncSettingsPanel::SyncSettingsPanel(shell::AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("syncPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_loading = makeLabel(QStringLiteral("読み込み中…"), "hint", this);
    layout->addWidget(m_loading);
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    layout->addWidget(m_body);

    auto* statusRow = new QHBoxLayout;
    m_status = makeLabel({}, "cardTitle", m_body);
    m_status->setObjectName(QStringLiteral("syncStatusText"));
    m_pending = shell::makeBadge({}, "warning", m_body);
    m_pending->setObjectName(QStringLiteral("syncPending"));
    m_lastSync = makeLabel({}, "hint", m_body);
    m_lastSync->setObjectName(QStringLiteral("syncLastAt"));
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_pending);
    statusRow->addStretch(1);
    statusRow->addWidget(m_lastSync);
    body->addLayout(statusRow);
    // A long catch-up (a new device, a long time away) shows how far it has come.
    m_progress = new QWidget(m_body);
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(4);
    m_progressText = makeLabel({}, "hint", m_progress);
    m_progressText->setObjectName(QStringLiteral("syncProgressText"));
    m_progressBar = new QProgressBar(m_progress);
    m_progressBar->setObjectName(QStringLiteral("syncProgress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(6);
    progress->addWidget(m_progressText);
    progress->addWidget(m_progressBar);
    body->addWidget(m_progress);
    m_error = wrapped({}, "error", m_body);
    m_error->setObjectName(QStringLiteral("syncError"));
    body->addWidget(m_error);
    m_message = wrapped({}, "hint", m_body);
    m_message->setObjectName(QStringLiteral("syncMessage"));
    m_message->setProperty("role", QStringLiteral("summary"));
    m_message->setMargin(8);
    body->addWidget(m_message);

    auto* nameRow = new QHBoxLayout;
    m_deviceName = textField(QStringLiteral("deviceNameInput"), {}, m_body);
    m_deviceName->setMaxLength(60);
    nameRow->addWidget(new shell::Field(QStringLiteral("端末名（同期先の表示名）"), m_deviceName),
                       1);
    m_saveName = makeButton(QStringLiteral("保存"), "outline", "default", m_body);
    m_saveName->setObjectName(QStringLiteral("saveDeviceName"));
    m_resync = makeButton(QStringLiteral("↻ 再同期"), "outline", "default", m_body);
    m_resync->setObjectName(QStringLiteral("resync"));
    nameRow->addWidget(m_saveName, 0, Qt::AlignBottom);
    nameRow->addWidget(m_resync, 0, Qt::AlignBottom);
    body->addLayout(nameRow);

    m_connected = new QWidget(m_body);
    auto* connected = new QVBoxLayout(m_connected);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(10);
    m_target = wrapped({}, "hint", m_connected);
    m_target->setObjectName(QStringLiteral("syncTarget"));
    connected->addWidget(m_target);
    QFrame* signInBox = box("summary", m_connected);
    m_signIn = signInBox;
    signInBox->setObjectName(QStringLiteral("signInBox"));
    signInBox->layout()->addWidget(
        makeLabel(QStringLiteral("アカウントにログイン"), "cardTitle", signInBox));
    m_email = textField(QStringLiteral("emailInput"), QStringLiteral("you@example.com"), signInBox);
    m_password = textField(QStringLiteral("passwordInput"), QStringLiteral("8文字以上"), signInBox);
    m_password->setEchoMode(QLineEdit::Password);
    signInBox->layout()->addWidget(new shell::Field(QStringLiteral("メールアドレス"), m_email));
    signInBox->layout()->addWidget(new shell::Field(QStringLiteral("パスワード"), m_password));
    auto* signButtons = new QHBoxLayout;
    m_login = makeButton(QStringLiteral("ログイン"), "default", "default", signInBox);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_toRegister =
        makeButton(QStringLiteral("アカウントを新規作成"), "ghost", "default", signInBox);
    m_toRegister->setObjectName(QStringLiteral("toRegister"));
    m_create = makeButton(QStringLiteral("アカウント作成"), "default", "default", signInBox);
    m_create->setObjectName(QStringLiteral("registerButton"));
    m_toLogin = makeButton(QStringLiteral("ログインに戻る"), "ghost", "default", signInBox);
    m_toLogin->setObjectName(QStringLiteral("toLogin"));
    // All four buttons share the row; render() shows the login pair or the register pair,
    // depending on m_register.
    for (QPushButton* b : {m_login, m_toRegister, m_create, m_toLogin}) signButtons->addWidget(b);
    signButtons->addStretch(1);
    static_cast<QVBoxLayout*>(signInBox->layout())->addLayout(signButtons);
    signInBox->layout()->addWidget(
        wrapped(QStringLiteral("初回は「アカウントを新規作成」から登録してください（メール確認の手"
                               "順が入る場合があります）。 "
                               "ログイン状態はこの端末に保存され、次回起動時も維持されます。"),
                "hint", signInBox));
    connected->addWidget(signInBox);

    // Signed in to another account than the one these books were synced with.
    QFrame* choice = box("summary", m_connected);
    m_accountChoice = choice;
    choice->setObjectName(QStringLiteral("accountChoiceBox"));
    choice->layout()->addWidget(
        makeLabel(QStringLiteral("別のアカウントでログインしました"), "cardTitle", choice));
    m_accountChoiceText = wrapped({}, "hint", choice);
    m_accountChoiceText->setObjectName(QStringLiteral("accountChoiceText"));
    choice->layout()->addWidget(m_accountChoiceText);
    auto* choiceButtons = new QHBoxLayout;
    m_sendBooks = makeButton(QStringLiteral("この端末の帳簿を新しいアカウントへ送る"), "default",
                             "default", choice);
    m_sendBooks->setObjectName(QStringLiteral("sendTheseBooks"));
    m_replaceBooks = makeButton(QStringLiteral("新しいアカウントの帳簿に置き換える"), "outline",
                                "default", choice);
    m_replaceBooks->setObjectName(QStringLiteral("replaceTheseBooks"));
    choiceButtons->addWidget(m_sendBooks);
    choiceButtons->addWidget(m_replaceBooks);
    choiceButtons->addStretch(1);
    static_cast<QVBoxLayout*>(choice->layout())->addLayout(choiceButtons);
    choice->layout()->addWidget(
        wrapped(QStringLiteral("送る: この端末の記録が新しいアカウントの記録に加わります。"
                               "置き換える: この端末の帳簿をバックアップしてから消し、"
                               "新しいアカウントの帳簿を取り込みます。"),
                "hint", choice));
    connected->addWidget(choice);

    m_activeRow = new QWidget(m_connected);
    auto* activeRow = new QHBoxLayout(m_activeRow);
    activeRow->setContentsMargins(0, 0, 0, 0);
    m_logout = makeButton({}, "outline", "default", m_activeRow);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_turnOff = makeButton(QStringLiteral("同期をオフにする"), "ghost", "default", m_activeRow);
    m_turnOff->setObjectName(QStringLiteral("turnOffSync"));
    activeRow->addWidget(m_logout);
    activeRow->addWidget(m_turnOff);
    activeRow->addStretch(1);
    connected->addWidget(m_activeRow);
    body->addWidget(m_connected);

    QFrame* setup = box("summary", m_body);
    m_setup = setup;
    setup->setObjectName(QStringLiteral("connectionBox"));
    setup->layout()->addWidget(makeLabel(QStringLiteral("接続設定"), "cardTitle", setup));
    m_urlField = textField(QStringLiteral("urlInput"),
                           QStringLiteral("https://xxxxxxxx.supabase.co"), setup);
    m_keyField =
        textField(QStringLiteral("keyInput"), QStringLiteral("eyJhbGciOiJIUzI1NiIs..."), setup);
    m_keyField->setEchoMode(QLineEdit::Password);
    setup->layout()->addWidget(
        new shell::Field(QStringLiteral("Supabase プロジェクトURL"), m_urlField));
    setup->layout()->addWidget(new shell::Field(QStringLiteral("anon / public キー"), m_keyField));
    m_enable = makeButton(QStringLiteral("同期を有効化して接続"), "default", "default", setup);
    m_enable->setObjectName(QStringLiteral("enableSync"));
    setup->layout()->addWidget(m_enable);
    setup->layout()->addWidget(
        wrapped(QStringLiteral("同期を使うには Supabase（無料枠）のプロジェクトが必要です。"
                               "セットアップ手順は README / SETUP_GUIDE を参照してください。"),
                "hint", setup));
    body->addWidget(setup);
    m_resume = makeButton(QStringLiteral("▶ 同期を再開する"), "default", "default", m_body);
    m_resume->setObjectName(QStringLiteral("resumeSync"));
    body->addWidget(m_resume, 0, Qt::AlignLeft);

    QFrame* log = box("summary", m_body);
    m_logBox = log;
    log->setObjectName(QStringLiteral("syncLogBox"));
    log->layout()->addWidget(makeLabel(QStringLiteral("同期ログ"), "cardTitle", log));
    log->layout()->addWidget(wrapped(
        QStringLiteral("同期で起きた衝突の解決、適用できなかった変更、番号の付け替え、"
                       "分類の統合、アカウントの選択の記録です（この端末だけのものです）。"),
        "hint", log));
    m_logList = new QWidget(log);
    auto* logRows = new QVBoxLayout(m_logList);
    logRows->setContentsMargins(0, 4, 0, 0);
    logRows->setSpacing(8);
    log->layout()->addWidget(m_logList);
    log->hide();
    body->addWidget(log);
    m_body->hide();

    // Serves both the first connection and resuming. apply() takes the URL and key from their
    // fields, which load() fills even when the box around them is hidden. The empty title means
    // that success shows no toast.
    const auto enable = [this] { runAction([this] { return apply(true, {}, {}); }); };
    connect(m_enable, &QPushButton::clicked, this, enable);
    connect(m_resume, &QPushButton::clicked, this, enable);
    connect(m_turnOff, &QPushButton::clicked, this, [this] {
        runAction([this] {
            return apply(false, QStringLiteral("同期をオフにしました"),
                         QStringLiteral("ローカルのデータはそのまま残ります"));
        });
    });
    connect(m_saveName, &QPushButton::clicked, this, [this] {
        runAction([this] {
            return apply(m_context.syncStatus.active(), QStringLiteral("端末名を保存しました"), {});
        });
    });
    // Runs outside runAction(), so it neither sets the panel busy nor waits for an action in
    // progress.
    connect(m_resync, &QPushButton::clicked, this, [this] { m_context.syncEngine.startSync(); });
    connect(m_login, &QPushButton::clicked, this,
            [this] { runAction([this] { return this->signIn(); }); });
    connect(m_create, &QPushButton::clicked, this,
            [this] { runAction([this] { return signUp(); }); });
    connect(m_logout, &QPushButton::clicked, this,
            [this] { runAction([this] { return signOut(); }); });
    connect(m_sendBooks, &QPushButton::clicked, this,
            [this] { runAction([this] { return chooseAccountBooks(true); }); });
    connect(m_replaceBooks, &QPushButton::clicked, this,
            [this] { runAction([this] { return chooseAccountBooks(false); }); });
    // Switching between login and registration changes only the panel's own mode. No status signal
    // follows from it, so render() is called by hand.
    connect(m_toRegister, &QPushButton::clicked, this, [this] {
        m_register = true;
        render();
    });
    connect(m_toLogin, &QPushButton::clicked, this, [this] {
        m_register = false;
        render();
    });
    // With the panel as receiver, Qt drops the connection when the panel is destroyed.
    connect(&m_context.syncStatus, &sync::SyncStatus::changed, this, &SyncSettingsPanel::render);
}

void SyncSettingsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent() clears m_loaded when the panel is left, so the stored values are read anew at
    // each visit. After the window was only minimized it is still set, and typed text stays.
    if (!m_loaded) load();
}

void SyncSettingsPanel::hideEvent(QHideEvent* event) {
    // Sign-in fields and mode are forgotten when the panel is left, not when the window is
    // minimized (a spontaneous hide).
    if (event->spontaneous()) return QWidget::hideEvent(event);
    m_email->clear();
    m_password->clear();
    m_register = false;
    // Makes the next show load again; until that load is through, render() does nothing.
    m_loaded = false;
    QWidget::hideEvent(event);
}

QCoro::Task<> SyncSettingsPanel::load() {
    const QPointer<SyncSettingsPanel> self(this);
    shell::AppContext& context = m_context;
    sync::SyncMeta meta;
    sync::SyncConfig config;
    sync::DeviceIdentity identity;
    // The three results are locals of this coroutine. Its frame lives on while the write is
    // awaited, so the references stay valid even if the panel is destroyed in the meantime.
    auto reading = context.write([&context, &meta, &config, &identity] {
        meta = sync::readSyncMeta(context.db);
        config = sync::effectiveConfig(context.db);
        identity = sync::ensureDeviceIdentity(context.db);
    });
    co_await reading;
    if (!self) co_return;
    m_urlField->setText(QString::fromStdString(config.url));
    m_keyField->setText(QString::fromStdString(config.anonKey));
    // The name in the sync data comes first, then the one in the device identity, then the default
    // label, so a device without a stored name still gets a suggestion.
    const std::string name = !meta.deviceName.empty() ? meta.deviceName
                             : !identity.name.empty() ? identity.name
                                                      : sync::getDefaultDeviceOsLabel();
    m_deviceName->setText(QString::fromStdString(name));
    // Has to be set before takeConnection(), whose render() returns at once while it is false and
    // would leave the parts of the body in their initial state.
    m_loaded = true;
    m_loading->hide();
    m_body->show();
    takeConnection(config);
    auto logging = loadLog();
    co_await logging;
}

// Lists the log and marks it as read in one go, since an entry counts as seen once it is shown. It
// runs after load(), after a restored entry, and from render() when new entries come in while the
// panel is open.
QCoro::Task<> SyncSettingsPanel::loadLog() {
    const QPointer<SyncSettingsPanel> self(this);
    shell::AppContext& context = m_context;
    std::vector<sync::SyncLogEntry> entries;
    auto reading = context.write([&context, &entries] {
        entries = sync::listSyncLog(context.db, 50);
        sync::markSyncLogRead(context.db);
    });
    co_await reading;
    if (!self) co_return;
    // render() starts another loadLog() while unread entries are counted, so without this reset
    // each status change would read the log again.
    context.syncStatus.setUnreadLog(0, 0);
    QLayout* rows = m_logList->layout();
    // takeAt() hands over the layout item but not its widget, so both are deleted. From here to
    // the end nothing is awaited: when two loads overlap, each one clears and refills the list as
    // a whole and no row appears twice.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    static const std::pair<const char*, const char*> KINDS[] = {
        {"conflict", "衝突"}, {"failed", "適用できず"},  {"renumbered", "番号の付け替え"},
        {"merged", "統合"},   {"account", "アカウント"}, {"closed", "締め日以前"}};
    for (const sync::SyncLogEntry& entry : entries) {
        auto* row = new QWidget(m_logList);
        row->setObjectName(QStringLiteral("syncLogEntry"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A kind without a label in KINDS is shown by its raw name instead of being left blank.
        QString kind = QString::fromStdString(entry.kind);
        for (const auto& [key, label] : KINDS)
            if (entry.kind == key) kind = QString::fromUtf8(label);
        QLabel* title =
            makeLabel(localDateTime(entry.at, context.clock) + QStringLiteral("  ") + kind +
                          QStringLiteral("  ") + QString::fromStdString(entry.title),
                      "syncTitle", row);
        title->setObjectName(QStringLiteral("syncLogTitle"));
        QLabel* detail = wrapped(QString::fromStdString(entry.detail), "hint", row);
        detail->setObjectName(QStringLiteral("syncLogDetail"));
        texts->addWidget(title);
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        // An entry gets the button while its other version can be restored, a note once a restored
        // record is set, and otherwise nothing.
        if (sync::canRestoreLostVersion(entry)) {
            QPushButton* restore = makeButton(QStringLiteral("もう一方の版を新しい記録として戻す"),
                                              "outline", "default", row);
            restore->setObjectName(QStringLiteral("restoreLost"));
            // Copied for the click handler, because entry is gone once this function ends, long
            // before a click.
            const std::int64_t id = entry.id;
            const QString table = QString::fromStdString(entry.entityTable);
            connect(restore, &QPushButton::clicked, this,
                    [this, id, table] { runAction([=, this] { return restoreLost(id, table); }); });
            layout->addWidget(restore, 0, Qt::AlignTop);
        } else if (!entry.restoredId.empty()) {
            layout->addWidget(makeLabel(QStringLiteral("戻しました"), "hint", row), 0,
                              Qt::AlignTop);
        }
        rows->addWidget(row);
    }
    m_logBox->setVisible(!entries.empty());
}

// The table name is taken by value: loadLog() below deletes the button whose handler holds the
// original. A failed restore shows its message and leaves both data and list as they were.
QCoro::Task<> SyncSettingsPanel::restoreLost(std::int64_t entryId, QString table) {
    const QPointer<SyncSettingsPanel> self(this);
    shell::AppContext& context = m_context;
    try {
        auto restoring =
            context.write([&context, entryId] { sync::restoreLostVersion(context.db, entryId); });
        co_await restoring;
    } catch (const std::exception& e) {
        if (self) showMessage(QString::fromUtf8(e.what()));
        co_return;
    }
    // The wording and the refresh know two cases: "orders", and everything else as expenses. A
    // further restorable table would need its own case in both places.
    context.showToast(QStringLiteral("success"),
                      table == QStringLiteral("orders")
                          ? QStringLiteral("注文を新しい記録として戻しました")
                          : QStringLiteral("経費を新しい記録として戻しました"));
    // The refresh goes through the context and so runs even when the panel is gone; only the log
    // list after it needs the panel.
    auto refreshing = table == QStringLiteral("orders") ? context.data.refreshSales()
                                                        : context.data.refreshExpenses();
    co_await refreshing;
    if (!self) co_return;
    auto logging = loadLog();
    co_await logging;
}

// Updates what is known of the connection but leaves the URL and key fields alone, so text typed
// there survives an action that failed.
QCoro::Task<> SyncSettingsPanel::recheckConnection() {
    const QPointer<SyncSettingsPanel> self(this);
    shell::AppContext& context = m_context;
    sync::SyncConfig config;
    auto reading =
        context.write([&context, &config] { config = sync::effectiveConfig(context.db); });
    co_await reading;
    if (!self) co_return;
    takeConnection(config);
}

// The one place that sets the connection state render() works from. URL and key must both be
// present for a connection to count as set; with a URL alone the setup box stays open. m_fromBuild
// only adds a note to the target line.
void SyncSettingsPanel::takeConnection(const sync::SyncConfig& config) {
    m_fromBuild = config.fromEnv && !config.url.empty();
    m_url = config.url;
    m_connectionSet = !config.url.empty() && !config.anonKey.empty();
    render();
}

// Sets each part from the current state and not from what was shown before, so it can be called at
// any time and in any number. Before load() is through it does nothing.
void SyncSettingsPanel::render() {
    if (!m_loaded) return;
    const sync::SyncStatus& s = m_context.syncStatus;
    const QString phase = s.phase();
    const bool active = s.active();
    m_status->setText(active ? QStringLiteral("オンライン（リアルタイム同期）")
                             : sync::SyncStatus::phaseLabel(phase));
    m_pending->setVisible(s.pendingCount() > 0);
    m_pending->setText(QString::fromStdString(domain::formatYen(double(s.pendingCount()), false)) +
                       QStringLiteral("件を同期待ち"));
    m_lastSync->setVisible(!s.lastSyncAt().isEmpty());
    m_lastSync->setText(QStringLiteral("最終同期 ") +
                        localDateTime(s.lastSyncAt().toStdString(), m_context.clock));
    const std::int64_t known = s.pullKnown();
    // The bar appears only when more changes are known than fit in one page, so an everyday sync
    // does not make it flicker. The same test keeps the division below away from a count of 0.
    m_progress->setVisible(known > sync::PULL_PAGE);
    if (known > sync::PULL_PAGE) {
        const auto count = [](std::int64_t n) {
            return QString::fromStdString(domain::formatYen(double(n), false));
        };
        m_progressText->setText(QStringLiteral("クラウドから変更を取り込み中… ") +
                                count(s.pullPulled()) + QStringLiteral(" / ") + count(known) +
                                QStringLiteral(" 件"));
        m_progressBar->setRange(0, 1000);
        // In thousandths, multiplied before dividing, because 300 / 1200 in whole numbers would be
        // 0: 300 of 1200 gives 300000 / 1200 = 250 on the bar of 1000.
        m_progressBar->setValue(int(s.pullPulled() * 1000 / known));
    }
    // An error text that is still held in the status during another phase is not shown.
    m_error->setVisible(!s.lastError().isEmpty() && phase == QStringLiteral("offline"));
    m_error->setText(QStringLiteral("通信エラー: ") + s.lastError());
    m_message->setVisible(!m_message->text().isEmpty());
    m_resync->setVisible(active);
    // This part and the setup box exclude each other: one needs a complete connection, the other
    // is there to enter it.
    m_connected->setVisible(m_connectionSet);
    m_target->setText(
        QStringLiteral("接続先: ") + QString::fromStdString(m_url) +
        (m_fromBuild ? QStringLiteral("（ビルド時の初期値。変更はこの画面から上書きできます）")
                     : QString()));
    const bool lost = phase == QStringLiteral("reauth_required");
    m_signIn->setVisible(phase == QStringLiteral("auth_required") || lost);
    // After a lost session the known address is offered, but only into an empty field, so a status
    // change does not overwrite what the user is typing.
    if (lost && m_email->text().isEmpty()) m_email->setText(s.email());
    m_login->setVisible(!m_register);
    m_toRegister->setVisible(!m_register);
    m_create->setVisible(m_register);
    m_toLogin->setVisible(m_register);
    // Signed in but cut off: signing out and turning sync off stay at hand.
    const bool choosing = phase == QStringLiteral("account_changed");
    m_accountChoice->setVisible(choosing);
    // Both addresses go into one arg() call, which replaces the markers in a single pass; with two
    // calls, a "%2" inside the first address would be replaced as well.
    m_accountChoiceText->setText(
        QStringLiteral("この端末の帳簿は %1 のアカウントと同期していました。%2 のアカウントと"
                       "どう同期するかを選んでください。選ぶまでは何も送受信しません。")
            .arg(s.booksAccountEmail(), s.email()));
    m_activeRow->setVisible(active || phase == QStringLiteral("offline") || lost || choosing);
    m_logout->setText(QStringLiteral("⎋ ログアウト（") +
                      (s.email().isEmpty() ? QStringLiteral("アカウント") : s.email()) +
                      QStringLiteral("）"));
    m_setup->setVisible(!m_connectionSet);
    // New entries while the panel is open are listed (and so seen) at once.
    if (m_loaded && isVisible() && s.unreadLog() > 0) loadLog();
    // Resuming needs a stored connection. Without one the setup box is shown instead, and its
    // button runs the same action.
    m_resume->setVisible(phase == QStringLiteral("disabled") && m_connectionSet);
}

// The three progress texts change together, whichever action runs. The buttons for resync and for
// restoring log entries are not in the list; for the latter the check in runAction() does the
// work.
void SyncSettingsPanel::setBusy(bool busy) {
    m_busy = busy;
    for (QPushButton* b : {m_saveName, m_login, m_toRegister, m_create, m_toLogin, m_logout,
                           m_turnOff, m_enable, m_resume, m_sendBooks, m_replaceBooks})
        b->setEnabled(!busy);
    m_login->setText(busy ? QStringLiteral("ログイン中…") : QStringLiteral("ログイン"));
    m_create->setText(busy ? QStringLiteral("作成中…") : QStringLiteral("アカウント作成"));
    m_enable->setText(busy ? QStringLiteral("接続中…") : QStringLiteral("同期を有効化して接続"));
}

// An empty text clears the message and takes its box away; the actions call it that way at their
// start, so an old error does not stand beside a new attempt.
void SyncSettingsPanel::showMessage(const QString& text) {
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

// Frames an action: busy before, free and rechecked after. The callable is taken by value, so its
// captures live in this coroutine's frame and outlast the button handler that made it.
template <typename Action>
QCoro::Task<> SyncSettingsPanel::runAction(Action action) {
    // A click during a running action is dropped, not queued.
    if (m_busy) co_return;
    setBusy(true);
    const QPointer<SyncSettingsPanel> self(this);
    auto running = action();
    co_await running;
    // An action such as signing in can take long enough for the page to be closed; the busy state
    // then has no widgets left to reset.
    if (!self) co_return;
    setBusy(false);
    // The action may have changed the stored connection, and not each such change has to come with
    // a status signal, so it is read again and drawn.
    auto checking = recheckConnection();
    co_await checking;
}

// Sends the URL, key, name and on/off state together, whichever of them the button is about.
// Turning sync off thus passes on the values that load() put into the hidden connection fields. An
// empty title asks for no toast.
QCoro::Task<> SyncSettingsPanel::apply(bool enabled, QString toastTitle, QString toastText) {
    showMessage({});
    sync::SyncSettingsInput input{m_urlField->text().toStdString(),
                                  m_keyField->text().toStdString(),
                                  m_deviceName->text().toStdString(), enabled};
    shell::AppContext& context = m_context;
    const QPointer<SyncSettingsPanel> self(this);
    auto applying = context.syncEngine.applySyncSettings(input);
    const sync::SyncEngine::ApplyResult result = co_await applying;
    if (!self) co_return;
    // Error and success are looked at separately, so a result that carries both shows the message
    // and the toast.
    if (result.error) showMessage(QString::fromStdString(*result.error));
    if (result.ok && !toastTitle.isEmpty())
        context.showToast(enabled ? QStringLiteral("success") : QStringLiteral("info"), toastTitle,
                          toastText);
}

QCoro::Task<> SyncSettingsPanel::signIn() {
    showMessage({});
    shell::AppContext& context = m_context;
    const QPointer<SyncSettingsPanel> self(this);
    // The address is trimmed, since a pasted one often carries a space. The password goes as
    // typed, because a space can be part of it.
    auto signing = context.cloud.signInWithEmail(m_email->text().trimmed().toStdString(),
                                                 m_password->text().toStdString());
    const std::optional<std::string> error = co_await signing;
    if (!self) co_return;
    if (error) {
        showMessage(QString::fromStdString(*error));
        co_return;
    }
    context.showToast(QStringLiteral("success"), QStringLiteral("ログインしました"));
    // Awaited, so the panel stays busy until startSync() is through and no other action can cut in
    // between.
    auto starting = context.syncEngine.startSync();
    co_await starting;
}

// Settles which books go on after a change of account. Sending keeps what is here and goes
// straight to the engine; replacing makes a backup first. After that step only the context is
// used, so the choice is carried out even if the panel has been closed.
QCoro::Task<> SyncSettingsPanel::chooseAccountBooks(bool sendTheseBooks) {
    showMessage({});
    shell::AppContext& context = m_context;
    const QPointer<SyncSettingsPanel> self(this);
    if (!sendTheseBooks) {
        // These books are removed here: a copy of them comes first, or nothing happens.
        try {
            auto writing = context.write(
                [&context] { return backup::createDbBackup(context.db, context.files); });
            co_await writing;
            auto refreshing = context.data.refreshBackups();
            co_await refreshing;
        } catch (const std::exception& e) {
            qWarning("backup before replacing the books failed: %s", e.what());
            if (self)
                showMessage(QStringLiteral("バックアップを作成できなかったため、"
                                           "帳簿は置き換えていません: ") +
                            QString::fromUtf8(e.what()));
            // Leaves before the engine is called, so the books on this device are still the old
            // ones.
            co_return;
        }
    }
    auto resolving = context.syncEngine.resolveAccountChange(
        sendTheseBooks ? sync::SyncEngine::AccountChoice::SendTheseBooks
                       : sync::SyncEngine::AccountChoice::ReplaceWithAccountBooks);
    co_await resolving;
    context.showToast(
        QStringLiteral("success"),
        sendTheseBooks ? QStringLiteral("この帳簿を新しいアカウントへ送ります")
                       : QStringLiteral("帳簿を新しいアカウントのものに置き換えました"),
        sendTheseBooks ? QString() : QStringLiteral("置き換える前の帳簿はバックアップにあります"));
}

// Ends in one of three ways: an error message, a request to confirm by mail, or an account that is
// ready and starts to sync at once.
QCoro::Task<> SyncSettingsPanel::signUp() {
    showMessage({});
    shell::AppContext& context = m_context;
    const QPointer<SyncSettingsPanel> self(this);
    // Kept in a local because the message after the wait names it, and the field may have been
    // edited or cleared by then.
    const QString email = m_email->text().trimmed();
    auto signing = context.cloud.signUpWithEmail(
        email.toStdString(), m_password->text().toStdString(), m_deviceName->text().toStdString());
    const sync::SignUpResult result = co_await signing;
    if (!self) co_return;
    if (result.error) {
        showMessage(QString::fromStdString(*result.error));
        co_return;
    }
    // The user has to open the link and log in first, so sync is not started here.
    if (result.confirmationRequired) {
        showMessage(
            QStringLiteral(
                "確認メールを送信しました。メールのリンクを開いた後、ログインしてください（") +
            email + QStringLiteral("）"));
        co_return;
    }
    context.showToast(QStringLiteral("success"), QStringLiteral("アカウントを作成しました"));
    auto starting = context.syncEngine.startSync();
    co_await starting;
}

// Uses nothing of the panel after the wait, so it needs no QPointer of its own; runAction() makes
// that check before it touches the buttons.
QCoro::Task<> SyncSettingsPanel::signOut() {
    shell::AppContext& context = m_context;
    auto signing = context.syncEngine.signOutAndStopSync();
    co_await signing;
    context.showToast(QStringLiteral("info"), QStringLiteral("ログアウトしました"),
                      QStringLiteral("この端末のデータは保持されています"));
}

}  // namespace korvela::screens
