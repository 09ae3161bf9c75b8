#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Clock.h"
#include "SyncOps.h"

namespace korvela::db {
class Db;
}

namespace korvela::sync {

class CloudAccount;
class RealtimeChannel;

// The sync state the screens show. Setters replace a field and emit changed().
class SyncStatus : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    QString phase() const { return m_phase; }
    // The engine is running: "online" or "connecting".
    bool active() const {
        return m_phase == QLatin1String("online") || m_phase == QLatin1String("connecting");
    }
    QString email() const { return m_email; }
    std::int64_t pendingCount() const { return m_pending; }
    QString lastSyncAt() const { return m_lastSyncAt; }
    QString lastError() const { return m_lastError; }
    QString deviceName() const { return m_deviceName; }
    // The account these books were synced with, while the owner chooses after signing in to
    // another one (phase "account_changed").
    QString booksAccountEmail() const { return m_booksAccountEmail; }
    // Entries of the sync log the owner has not seen, and how many of them are changes that
    // could not be applied.
    std::int64_t unreadLog() const { return m_unreadLog; }
    std::int64_t unreadFailures() const { return m_unreadFailures; }
    void setUnreadLog(std::int64_t entries, std::int64_t failures) {
        if (entries == m_unreadLog && failures == m_unreadFailures) return;
        m_unreadLog = entries;
        m_unreadFailures = failures;
        Q_EMIT changed();
    }
    // A pull under way: changes pulled so far of those the cloud said it held (0 and 0
    // when no pull runs or the cloud did not say).
    std::int64_t pullPulled() const { return m_pullPulled; }
    std::int64_t pullKnown() const { return m_pullKnown; }

    void setPhase(const QString& v) { set(m_phase, v); }
    void setEmail(const QString& v) { set(m_email, v); }
    void setPendingCount(std::int64_t v) {
        if (v == m_pending) return;
        m_pending = v;
        Q_EMIT changed();
    }
    void setPullProgress(std::int64_t pulled, std::int64_t known) {
        if (pulled == m_pullPulled && known == m_pullKnown) return;
        m_pullPulled = pulled;
        m_pullKnown = known;
        Q_EMIT changed();
    }
    void setLastSyncAt(const QString& v) { set(m_lastSyncAt, v); }
    void setLastError(const QString& v) { set(m_lastError, v); }
    void setDeviceName(const QString& v) { set(m_deviceName, v); }
    void setBooksAccountEmail(const QString& v) { set(m_booksAccountEmail, v); }

    // The label of a phase ("online" → "最新の状態に同期済み"); the phase itself when unknown.
    static QString phaseLabel(const QString& phase);

Q_SIGNALS:
    void changed();

private:
    void set(QString& field, const QString& value) {
        if (field == value) return;
        field = value;
        Q_EMIT changed();
    }
    QString m_phase = QStringLiteral("unconfigured");
    QString m_email;
    std::int64_t m_pending = 0;
    QString m_lastSyncAt;
    QString m_lastError;
    QString m_deviceName;
    QString m_booksAccountEmail;
    std::int64_t m_unreadLog = 0;
    std::int64_t m_unreadFailures = 0;
    std::int64_t m_pullPulled = 0;
    std::int64_t m_pullKnown = 0;
};

struct SyncSettingsInput {
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    std::string deviceName;
    bool enabled = false;
};

// Decides when pulls and uploads run: at start, every 15 s, 300 ms after a wake-up request
// (requests collapse), at once while the outbox holds rows, and when the network returns.
class SyncEngine : public QObject {
    Q_OBJECT

public:
    static constexpr int POLL_MS = 15000;
    static constexpr int WAKE_MS = 300;

    // `run` executes database work (the application's writer); `reload` updates the lists
    // a pull reached (all of them when the books were replaced).
    SyncEngine(db::Db& db, CloudAccount& account, SyncStatus& status, DbRunner run,
               std::function<void(const TouchedLists&)> reload,
               const domain::Clock& clock = domain::systemClock(), QObject* parent = nullptr);
    ~SyncEngine() override;

    struct StartResult {
        bool started = false;
        // "disabled", "unconfigured", "auth_required" (also when the phase says a session
        // was lost: "reauth_required") or "account_changed"
        std::string reason;
    };
    QCoro::Task<StartResult> startSync();
    void stopSync();

    // After a sign-in to another account with books on this device: send these books to it,
    // or replace them with its books (the caller backs them up first). Then sync starts.
    enum class AccountChoice { SendTheseBooks, ReplaceWithAccountBooks };
    QCoro::Task<StartResult> resolveAccountChange(AccountChoice choice);
    // Reads the sync log's unread counts into the status.
    QCoro::Task<> refreshLogCounts();
    void scheduleWake(int delayMs);
    // Insert notifications of the change log wake the engine; a failed channel shows
    // "offline" until the engine starts again.
    QCoro::Task<> subscribeRealtime();
    void noteSyncSuccess();
    void noteSyncError(const std::string& message);
    QCoro::Task<> initSyncOnStartup();

    struct ApplyResult {
        bool ok = false;
        std::optional<std::string> error;
    };
    QCoro::Task<ApplyResult> applySyncSettings(SyncSettingsInput input);
    QCoro::Task<> signOutAndStopSync();

    // One pull and one upload; each returns at once while one of its kind runs.
    QCoro::Task<> pull();
    QCoro::Task<> upload();

    bool running() const { return m_running; }
    int consecutiveErrors() const { return m_consecutiveErrors; }
    // Test seams: operations started (past their busy check).
    int pullsStarted() const { return m_pullsStarted; }
    int uploadsStarted() const { return m_uploadsStarted; }

private:
    template <typename Operation>
    QCoro::Task<bool> guarded(bool& busy, const char* name, Operation operation);
    void pullAndUpload();
    void sessionLost();
    QCoro::Task<> firstCycle();
    // The access token of the live session (refreshed when due), for the channel's rejoins.
    QCoro::Task<std::optional<std::string>> accessToken();

    db::Db& m_db;
    CloudAccount& m_account;
    SyncStatus& m_status;
    DbRunner m_run;
    std::function<void(const TouchedLists&)> m_reload;
    const domain::Clock& m_clock;
    bool m_running = false;
    bool m_pullBusy = false;
    bool m_uploadBusy = false;
    int m_consecutiveErrors = 0;
    int m_pullsStarted = 0;
    int m_uploadsStarted = 0;
    QTimer m_poll;
    QTimer m_wake;
    QMetaObject::Connection m_networkBack;
    std::unique_ptr<RealtimeChannel> m_channel;
    // The account signed in to while the owner chooses what becomes of these books.
    struct AccountChange {
        std::string account;
        std::string email;
    };
    std::optional<AccountChange> m_accountChange;
    // Work started before a stop sees a newer generation and leaves the status alone.
    int m_generation = 0;
    // Gone with the engine: a start-up read that ends after it touches nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace korvela::sync
