/*
 * Makes the cloud client on first need and runs the account operations through it. Each operation
 * asks initSupabaseClient() first and has its own answer for a missing client: false, an empty
 * string or the no-connection text. Sign-in and sign-up record the e-mail in the sync metadata
 * only once the service has given a session. Sign-out finishes by clearing the session file,
 * whether or not a client could be made.
 */
#include "CloudAccount.h"

#include "CloudClient.h"
#include "Database.h"
#include "SessionStorage.h"
#include "SyncMeta.h"

namespace korvela::sync {

CloudAccount::CloudAccount(db::Db& db, const domain::Clock& clock) : m_db(db), m_clock(clock) {}

CloudAccount::~CloudAccount() = default;

CloudClient* CloudAccount::initSupabaseClient() {
    // A kept client is returned without reading the configuration again, so changed connection
    // values count only after disposeSupabaseClient(). A missing configuration is not remembered:
    // the next call reads it anew.
    if (m_client) return m_client.get();
    const SyncConfig config = effectiveConfig(m_db);
    if (config.url.empty() || config.anonKey.empty()) return nullptr;
    // Must be owned by a shared pointer: the client's coroutines lock weak_from_this() to outlive
    // a reset of m_client during a wait.
    m_client = std::make_shared<CloudClient>(
        config.url, config.anonKey, std::make_unique<FileStorageAdapter>(m_db.getAppDataDir()),
        m_clock);
    return m_client.get();
}

void CloudAccount::disposeSupabaseClient() {
    m_client.reset();
}

QCoro::Task<bool> CloudAccount::hasValidSession() {
    CloudClient* client = initSupabaseClient();
    if (!client) co_return false;
    auto asking = client->getSession();
    co_return (co_await asking).has_value();
}

QCoro::Task<std::string> CloudAccount::getCurrentUserEmail() {
    CloudClient* client = initSupabaseClient();
    if (!client) co_return std::string();
    auto asking = client->getSession();
    const std::optional<Session> session = co_await asking;
    co_return session ? session->email : std::string();
}

QCoro::Task<std::optional<std::string>> CloudAccount::signInWithEmail(std::string email,
                                                                      std::string password) {
    CloudClient* client = initSupabaseClient();
    if (!client) co_return std::string(NO_CONNECTION_TEXT);
    try {
        auto signing = client->signInWithPassword(email, password);
        const AuthOutcome outcome = co_await signing;
        if (outcome.error) co_return outcome.error;
        writeSyncMeta(m_db, {.accountEmail = email});
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<SignUpResult> CloudAccount::signUpWithEmail(std::string email, std::string password,
                                                        std::string displayName) {
    CloudClient* client = initSupabaseClient();
    if (!client) co_return SignUpResult{std::string(NO_CONNECTION_TEXT), false};
    try {
        auto signing = client->signUp(email, password, displayName);
        const AuthOutcome outcome = co_await signing;
        if (outcome.error) co_return SignUpResult{outcome.error, false};
        if (outcome.hasSession) writeSyncMeta(m_db, {.accountEmail = email});
        // Accepted without a session means the address still has to be confirmed, so the flag is
        // the reverse of hasSession.
        co_return SignUpResult{std::nullopt, !outcome.hasSession};
    } catch (const std::exception& e) {
        co_return SignUpResult{std::string(e.what()), false};
    }
}

QCoro::Task<> CloudAccount::signOutFromSupabase() {
    if (CloudClient* client = initSupabaseClient()) {
        try {
            auto signing = client->signOut();
            if (const std::optional<std::string> refusal = co_await signing)
                qWarning("signOut error: %s", refusal->c_str());
        } catch (const std::exception& e) {
            qWarning("signOut error: %s", e.what());
        }
    }
    // Also reached without a client or after an exception, cases in which signOut() may not have
    // removed the stored session.
    FileStorageAdapter::clearFile(m_db.getAppDataDir());
}

}  // namespace korvela::sync
