#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Clock.h"

namespace korvela::db {
class Db;
}

namespace korvela::sync {

class CloudClient;

inline constexpr char NO_CONNECTION_TEXT[] = "Supabase の接続設定がありません";

struct SignUpResult {
    std::optional<std::string> error;
    bool confirmationRequired = false;
};

// The one cloud client of the application and the account operations on it.
class CloudAccount {
public:
    explicit CloudAccount(db::Db& db, const domain::Clock& clock = domain::systemClock());
    ~CloudAccount();

    // The kept client, made from the configuration in force; none when a connection value
    // is empty.
    CloudClient* initSupabaseClient();
    // Forgets the kept client without signing out.
    void disposeSupabaseClient();

    QCoro::Task<bool> hasValidSession();
    QCoro::Task<std::string> getCurrentUserEmail();
    // Nothing on success, else the service's message.
    QCoro::Task<std::optional<std::string>> signInWithEmail(std::string email,
                                                            std::string password);
    QCoro::Task<SignUpResult> signUpWithEmail(std::string email, std::string password,
                                              std::string displayName);
    // Signs out at the service (a refusal is only logged) and leaves the session file "{}".
    QCoro::Task<> signOutFromSupabase();

private:
    db::Db& m_db;
    const domain::Clock& m_clock;
    // Shared: a client dropped by a stop lives on until its calls under way have ended.
    std::shared_ptr<CloudClient> m_client;
};

}  // namespace korvela::sync
