/*
 * Runs the exchange between the local database and a cloud account, and reports its state through
 * SyncStatus. startSync checks the enabled flag, the configuration, the session and the account
 * the books belong to, in that order; only then does it set m_running, open the channel, start the
 * poll timer and begin a first cycle. Pulls and uploads both go through guarded, which hands them
 * a client and a session and turns exceptions into status errors. stopSync raises m_generation,
 * and coroutines that resume later compare it to learn that their result no longer counts.
 * Database work is passed to m_run and awaited before its results are read.
 */
#include "SyncEngine.h"

#include <QNetworkInformation>

#include <utility>

#include "CloudAccount.h"
#include "CloudClient.h"
#include "Database.h"
#include "RealtimeChannel.h"
#include "SyncLog.h"
#include "SyncMeta.h"

namespace korvela::sync {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

QString SyncStatus::phaseLabel(const QString& phase) {
    static const std::pair<const char*, const char*> LABELS[] = {
        {"unconfigured", "未接続"},
        {"disabled", "同期オフ"},
        {"auth_required", "ログインが必要です"},
        {"reauth_required", "再ログインが必要です"},
        {"account_changed", "アカウントの選択が必要です"},
        {"connecting", "接続中…"},
        {"online", "最新の状態に同期済み"},
        {"offline", "オフライン（復帰時に自動同期）"}};
    // The keys are ASCII, so a Latin-1 comparison is enough, while the labels hold Japanese text
    // and must be decoded as UTF-8.
    for (const auto& [key, label] : LABELS)
        if (phase == QLatin1String(key)) return QString::fromUtf8(label);
    return phase;
}

SyncEngine::SyncEngine(db::Db& db, CloudAccount& account, SyncStatus& status, DbRunner run,
                       std::function<void(const TouchedLists&)> reload, const domain::Clock& clock,
                       QObject* parent)
    : QObject(parent),
      m_db(db),
      m_account(account),
      m_status(status),
      m_run(std::move(run)),
      m_reload(std::move(reload)),
      m_clock(clock) {
    m_poll.setInterval(POLL_MS);
    connect(&m_poll, &QTimer::timeout, this, &SyncEngine::pullAndUpload);
    // Starting a pending single-shot timer restarts its delay: requests at 0, 100 and 200 ms with
    // a 300 ms delay give one cycle, at about 500 ms.
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &SyncEngine::pullAndUpload);
}

// Defined here because the header only forward-declares RealtimeChannel, and destroying the
// unique_ptr to it needs the complete type.
SyncEngine::~SyncEngine() = default;

// Neither task is awaited, so the upload does not wait for the pull to end. Each has its own busy
// flag and can run beside the other.
void SyncEngine::pullAndUpload() {
    pull();
    upload();
}

QCoro::Task<SyncEngine::StartResult> SyncEngine::startSync() {
    SyncMeta meta;
    auto reading = m_run([&] { meta = readSyncMeta(m_db); });
    co_await reading;
    if (!meta.syncEnabled) {
        m_status.setPhase(QStringLiteral("disabled"));
        co_return StartResult{false, "disabled"};
    }
    SyncConfig config;
    DeviceIdentity identity;
    // The device identity is asked for only when both connection values are present; otherwise it
    // stays empty and the next test ends the start.
    auto identifying = m_run([&] {
        config = effectiveConfig(m_db);
        if (!config.url.empty() && !config.anonKey.empty()) identity = ensureDeviceIdentity(m_db);
    });
    co_await identifying;
    if (config.url.empty() || config.anonKey.empty() || !m_account.initSupabaseClient()) {
        m_status.setPhase(QStringLiteral("unconfigured"));
        co_return StartResult{false, "unconfigured"};
    }
    m_status.setDeviceName(q(identity.name));
    auto asking = m_account.hasValidSession();
    if (!co_await asking) {
        // Signed in before and not signed out: the session was lost, not never made.
        const bool lost = !meta.accountEmail.empty();
        m_status.setPhase(lost ? QStringLiteral("reauth_required")
                               : QStringLiteral("auth_required"));
        m_status.setEmail(q(meta.accountEmail));
        co_return StartResult{false, "auth_required"};
    }
    auto emailing = m_account.getCurrentUserEmail();
    const std::string email = co_await emailing;
    std::string userId;
    if (CloudClient* client = m_account.initSupabaseClient()) {
        auto identifyingUser = client->getSession();
        if (const std::optional<Session> session = co_await identifyingUser)
            userId = session->userId;
    }
    // URL and user id together name the account, so the same user in another project counts as
    // another account.
    const std::string account = config.url + " " + userId;
    std::string books, booksEmail;
    bool booksHere = false;
    auto checking = m_run([&] {
        books = readSyncMetaKey(m_db, BOOKS_ACCOUNT_KEY);
        booksEmail = readSyncMetaKey(m_db, BOOKS_ACCOUNT_EMAIL_KEY);
        // Local books matter only when a different account is already recorded. On a first
        // connection the recorded key is empty, and the books on this device go to the new account
        // without a question.
        if (!books.empty() && books != account) booksHere = hasLocalBooks(m_db);
    });
    co_await checking;
    m_status.setEmail(q(email));
    if (booksHere) {
        // Another account's rows must not mix with these books: the owner decides first.
        stopSync();
        // Kept until resolveAccountChange takes it. The recorded books account is not touched
        // here, so another start before the choice ends in the same question.
        m_accountChange = AccountChange{account, email};
        m_status.setBooksAccountEmail(q(booksEmail));
        m_status.setPhase(QStringLiteral("account_changed"));
        co_return StartResult{false, "account_changed"};
    }
    auto storing = m_run([&] {
        if (books != account) {
            // A first connection, or another account with no books here: its log from the start.
            if (!books.empty()) writeSyncMetaKey(m_db, LAST_REV_KEY, "0");
            writeSyncMetaKey(m_db, BOOKS_ACCOUNT_KEY, account);
            writeSyncMetaKey(m_db, BOOKS_ACCOUNT_EMAIL_KEY, email);
        }
        writeSyncMeta(m_db, {.accountEmail = email});
    });
    co_await storing;
    // A start while already running refreshes the stored account and the email shown, but must not
    // open a second network connection handler or restart the timer.
    if (m_running) co_return StartResult{true, {}};
    m_running = true;
    m_status.setPhase(QStringLiteral("connecting"));
    subscribeRealtime();
    m_poll.start();
    // Without a reachability backend instance() is null, so the connection is made only after one
    // has loaded. Otherwise the poll timer alone notices that the network is back.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        m_networkBack =
            connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                    this, [this](QNetworkInformation::Reachability r) {
                        if (!m_running || r != QNetworkInformation::Reachability::Online) return;
                        // Errors from the time without a network no longer count: after five
                        // failures and this reset, one more failure gives 1, still below the 2
                        // that noteSyncError needs for "offline".
                        m_consecutiveErrors = 0;
                        pullAndUpload();
                    });
    }
    // Not awaited: the caller learns that sync has started, not that the first pull has ended.
    firstCycle();
    co_return StartResult{true, {}};
}

QCoro::Task<SyncEngine::StartResult> SyncEngine::resolveAccountChange(AccountChoice choice) {
    if (!m_accountChange) co_return StartResult{false, "no account change"};
    // Taking the pending change out before the first await makes a second call end with "no
    // account change" instead of working on the books twice.
    const AccountChange change = *std::exchange(m_accountChange, std::nullopt);
    auto working = m_run([&] {
        if (choice == AccountChoice::SendTheseBooks)
            resendAllBooks(m_db);
        else
            dropBooksForAccount(m_db);
        appendSyncLog(
            m_db, {.kind = "account",
                   .title = change.email,
                   .detail = choice == AccountChoice::SendTheseBooks
                                 ? "別のアカウントでログインし、この端末の帳簿をそのアカウントへ"
                                   "送ることにしました。"
                                 : "別のアカウントでログインし、この端末の帳簿をバックアップして"
                                   "から、そのアカウントの帳簿に置き換えました。"});
        // The books now belong to the chosen account. startSync below compares this key with the
        // signed-in account, and a stale value would raise the same question again while books are
        // here.
        writeSyncMetaKey(m_db, BOOKS_ACCOUNT_KEY, change.account);
        writeSyncMetaKey(m_db, BOOKS_ACCOUNT_EMAIL_KEY, change.email);
    });
    co_await working;
    m_status.setBooksAccountEmail({});
    if (choice == AccountChoice::ReplaceWithAccountBooks && m_reload)
        m_reload(TouchedLists::everything());
    auto starting = startSync();
    co_return co_await starting;
}

QCoro::Task<> SyncEngine::refreshLogCounts() {
    // The weak pointer lives in the coroutine frame, so it can still be asked after the engine,
    // and m_life with it, is gone.
    const std::weak_ptr<int> life = m_life;
    std::int64_t entries = 0, failures = 0;
    auto counting = m_run([&] {
        entries = countUnreadSyncLog(m_db);
        failures = countUnreadSyncFailures(m_db);
    });
    co_await counting;
    if (!life.expired()) m_status.setUnreadLog(entries, failures);
}

// Unlike pullAndUpload, this waits for the pull, so the first upload comes after the other
// devices' changes were handled. A failed pull does not hold the upload back, but a stop during
// the pull does.
QCoro::Task<> SyncEngine::firstCycle() {
    auto pulling = pull();
    co_await pulling;
    if (m_running) upload();
}

QCoro::Task<> SyncEngine::subscribeRealtime() {
    CloudClient* client = m_account.initSupabaseClient();
    if (!client || m_channel) co_return;
    // Created before the first await, so a second call made meanwhile finds m_channel set and
    // returns.
    m_channel = std::make_unique<RealtimeChannel>();
    RealtimeChannel* channel = m_channel.get();
    connect(channel, &RealtimeChannel::inserted, this, [this] { scheduleWake(WAKE_MS); });
    connect(channel, &RealtimeChannel::status, this, [this](const QString& state) {
        if (state == QStringLiteral("CHANNEL_ERROR") || state == QStringLiteral("TIMED_OUT"))
            m_status.setPhase(QStringLiteral("offline"));
    });
    const int generation = m_generation;
    // The client's own connection values: no database read on this thread.
    const std::string url = client->url();
    const std::string anonKey = client->anonKey();
    auto asking = client->getSession();
    const std::optional<Session> session = co_await asking;
    // stopSync destroys the channel, which leaves the raw pointer dangling. The generation must
    // therefore be compared before `channel` is used again.
    if (generation != m_generation || !session) co_return;
    channel->subscribe(url, anonKey, session->accessToken, [this] { return accessToken(); });
}

QCoro::Task<std::optional<std::string>> SyncEngine::accessToken() {
    // A stopped engine gives no token and does not ask for a client again after stopSync has
    // disposed of it.
    CloudClient* client = m_running ? m_account.initSupabaseClient() : nullptr;
    if (!client) co_return std::nullopt;
    auto asking = client->getSession();
    const std::optional<Session> session = co_await asking;
    if (!session) co_return std::nullopt;
    co_return session->accessToken;
}

void SyncEngine::stopSync() {
    if (m_channel) {
        m_channel->unsubscribe();
        m_channel.reset();
    }
    m_running = false;
    // Must change on each stop: work still awaiting compares its own copy with this one and then
    // ends without touching the status.
    ++m_generation;
    m_poll.stop();
    m_wake.stop();
    // Disconnecting a connection that was never made does nothing, so a stop before any start is
    // fine.
    disconnect(m_networkBack);
    // Work overtaken by this stop returns without clearing its flag, so the flags are cleared
    // here; otherwise the next start could neither pull nor upload.
    m_pullBusy = false;
    m_uploadBusy = false;
    m_account.disposeSupabaseClient();
}

void SyncEngine::sessionLost() {
    qWarning("sync stopped: the session could not be renewed");
    stopSync();
    m_status.setPhase(QStringLiteral("reauth_required"));
}

void SyncEngine::scheduleWake(int delayMs) {
    if (!m_running) return;
    m_wake.start(delayMs);
}

// One failure only shows its message; the second in a row changes the phase. Pulls and uploads
// share the counter, so a failed pull followed by a failed upload already shows "offline".
void SyncEngine::noteSyncError(const std::string& message) {
    ++m_consecutiveErrors;
    m_status.setLastError(q(message));
    if (m_consecutiveErrors >= 2) m_status.setPhase(QStringLiteral("offline"));
}

void SyncEngine::noteSyncSuccess() {
    m_consecutiveErrors = 0;
    m_status.setPhase(QStringLiteral("online"));
    const std::string now = db::nowIso(m_clock);
    m_status.setLastSyncAt(q(now));
    // This write is not awaited and may run after the function has returned, so the lambda holds
    // its own copy of the time.
    m_run([this, now] { writeSyncMeta(m_db, {.lastSyncAt = now}); });
}

// Runs `operation` (a pull or an upload) under its busy flag with the client and a live
// session; nothing when either is missing. The flag is set before anything is awaited.
// Work that a stop overtook leaves the status alone. True when the operation succeeded.
template <typename Operation>
QCoro::Task<bool> SyncEngine::guarded(bool& busy, const char* name, Operation operation) {
    // A call that finds the flag set is dropped, not queued; a later poll or wake-up makes up for
    // it.
    if (busy) co_return false;
    busy = true;
    const int generation = m_generation;
    CloudClient* client = m_running ? m_account.initSupabaseClient() : nullptr;
    std::optional<Session> session;
    if (client) {
        auto asking = client->getSession();
        session = co_await asking;
    }
    // Compared before `client` is used again, because a stop during the await has disposed of it.
    // The busy flag stays as it is, since it may already belong to an operation of a newer start.
    if (generation != m_generation) co_return false;
    if (!client || !session) {
        busy = false;
        if (!client) co_return false;
        // The service refused to renew the session: nothing can be sent until the owner
        // signs in again, and the status must say so rather than stay green.
        if (!client->hasStoredSession())
            sessionLost();
        else
            noteSyncError("セッションを更新できません");
        co_return false;
    }
    // The error is kept and reported only after the generation check, so that a request broken off
    // by a stop does not count as a sync error.
    std::optional<std::string> failure;
    try {
        auto running = operation(*client, *session);
        co_await running;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (generation != m_generation) co_return false;
    busy = false;
    if (failure) {
        qWarning("sync %s failed: %s", name, failure->c_str());
        noteSyncError(*failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> SyncEngine::pull() {
    PullResult result;
    auto pulling = guarded(
        m_pullBusy, "pull", [this, &result](CloudClient& client, Session session) -> QCoro::Task<> {
            ++m_pullsStarted;
            auto fetching = pullChanges(m_db, client, session.accessToken, m_run,
                                        [this](std::int64_t pulled, std::int64_t known) {
                                            m_status.setPullProgress(pulled, known);
                                        });
            result = co_await fetching;
            // Reached only when the pull did not throw.
            touchDeviceRecord(m_db, client, session.accessToken, session.userId);
        });
    const bool pulled = co_await pulling;
    // If the flag is still set, this call was dropped while another pull runs, and that pull's
    // progress must stay on the screen.
    if (!m_pullBusy) m_status.setPullProgress(0, 0);
    if (!pulled) co_return;
    auto counting = refreshLogCounts();
    co_await counting;
    if (result.applied > 0 && m_reload) m_reload(result.touched);
    // A pull with changes that could not be applied still counts as a success: the phase becomes
    // "online" and the first reason goes to the last error.
    noteSyncSuccess();
    // A change that could not be applied shows in the status, not only in the log.
    if (!result.failures.empty())
        m_status.setLastError(QStringLiteral("適用できない変更があります: ") +
                              q(result.failures.front()));
}

QCoro::Task<> SyncEngine::upload() {
    UploadResult result;
    auto uploading =
        guarded(m_uploadBusy, "upload",
                [this, &result](CloudClient& client, Session session) -> QCoro::Task<> {
                    ++m_uploadsStarted;
                    auto sending = uploadBatch(m_db, client, session.accessToken, m_run);
                    result = co_await sending;
                });
    if (!co_await uploading) co_return;
    // With nothing to send, neither the phase nor the time of the last sync changes.
    if (result.sent == 0) {
        m_status.setPendingCount(0);
        co_return;
    }
    noteSyncSuccess();
    m_status.setPendingCount(result.remaining);
    // One call sends one batch. With 40 rows left, a zero delay starts the next cycle from the
    // event loop, and this repeats until nothing remains.
    if (result.remaining > 0) scheduleWake(0);
}

QCoro::Task<> SyncEngine::initSyncOnStartup() {
    const std::weak_ptr<int> life = m_life;
    DeviceIdentity identity;
    SyncMeta meta;
    SyncConfig config;
    auto reading = m_run([&] {
        identity = ensureDeviceIdentity(m_db);
        meta = readSyncMeta(m_db);
        config = effectiveConfig(m_db);
    });
    co_await reading;
    // The engine may have been destroyed during the read, and m_status is reached through it, so
    // this is checked after each await.
    if (life.expired()) co_return;
    m_status.setDeviceName(q(identity.name));
    m_status.setEmail(q(meta.accountEmail));
    auto counting = refreshLogCounts();
    co_await counting;
    if (life.expired()) co_return;
    if (meta.syncEnabled) {
        startSync();
        co_return;
    }
    // With sync off, the phase still tells a device with connection values from one without;
    // startSync reports "disabled" from the flag alone.
    m_status.setPhase(!config.url.empty() && !config.anonKey.empty()
                          ? QStringLiteral("disabled")
                          : QStringLiteral("unconfigured"));
}

QCoro::Task<SyncEngine::ApplyResult> SyncEngine::applySyncSettings(SyncSettingsInput input) {
    const std::string url = trimmed(input.supabaseUrl);
    const std::string key = trimmed(input.supabaseAnonKey);
    if (url.rfind("https://", 0) != 0)
        co_return ApplyResult{false,
                              std::string("プロジェクトURLは https:// で始まる必要があります")};
    if (QString::fromStdString(key).size() < 20)
        co_return ApplyResult{false, std::string("anonキーが短すぎます（貼り付けミスの可能性）")};
    // Sync must stop before the new values are written: startSync returns early while m_running is
    // set and would keep the old channel.
    stopSync();
    std::string name = trimmed(input.deviceName);
    if (name.empty()) name = "PC";
    auto writing = m_run([&] {
        writeSyncMeta(m_db, {.deviceName = name,
                             .syncEnabled = input.enabled,
                             .supabaseUrl = url,
                             .supabaseAnonKey = key});
    });
    co_await writing;
    if (!input.enabled) {
        m_status.setPhase(QStringLiteral("disabled"));
        co_return ApplyResult{true, std::nullopt};
    }
    auto starting = startSync();
    const StartResult started = co_await starting;
    // A missing sign-in is the expected next step, so the settings count as applied and the text
    // tells the owner what to do. Other reasons show only in the phase.
    if (!started.started && started.reason == "auth_required")
        co_return ApplyResult{true, std::string("同期の準備ができました。ログインしてください。")};
    co_return ApplyResult{true, std::nullopt};
}

QCoro::Task<> SyncEngine::signOutAndStopSync() {
    stopSync();
    auto signing = m_account.signOutFromSupabase();
    co_await signing;
    // With the stored email empty, the next start reports "auth_required"; a remaining one would
    // make it look like a lost session.
    auto clearing = m_run([this] { writeSyncMetaKey(m_db, ACCOUNT_EMAIL_KEY, ""); });
    co_await clearing;
    m_status.setPhase(QStringLiteral("auth_required"));
    m_status.setEmail({});
}

}  // namespace korvela::sync
