#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

// The insert notifications of the cloud change log over the service's realtime socket
// (protocol 1.0.0): one channel, "sync-watch", joined with the user's access token. A lost
// socket or a failed join is tried again after 1, 2, 5 and then every 10 seconds, as the
// service's own client does, with a fresh token each time.
namespace korvela::sync {

class RealtimeChannel : public QObject {
    Q_OBJECT

public:
    static constexpr int JOIN_TIMEOUT_MS = 10000;
    static constexpr int HEARTBEAT_MS = 25000;
    // The current access token for a rejoin; none when signed out (then no rejoin).
    using TokenSource = std::function<QCoro::Task<std::optional<std::string>>()>;

    explicit RealtimeChannel(QObject* parent = nullptr);
    ~RealtimeChannel() override;

    void subscribe(const std::string& url, const std::string& anonKey,
                   const std::string& accessToken, TokenSource tokens = {});
    void unsubscribe();
    // Test seam: joins tried so far, the first one included.
    int joinsTried() const { return m_joins; }

Q_SIGNALS:
    // A row was inserted into the change log (its content is not read).
    void inserted();
    // "SUBSCRIBED", "CHANNEL_ERROR" or "TIMED_OUT". A failure is told once until the
    // channel is subscribed again, not at every failed rejoin.
    void status(const QString& state);

private:
    void send(const char* topic, const char* event, const QJsonObject& payload, const QString& ref);
    void received(const QString& text);
    void fail(const QString& state);
    void open();
    QCoro::Task<> rejoin();

    QWebSocket m_socket;
    QTimer m_joinTimer;
    QTimer m_heartbeat;
    QTimer m_rejoin;
    std::string m_url;
    std::string m_anonKey;
    std::string m_accessToken;
    TokenSource m_tokens;
    int m_ref = 1;
    int m_attempt = 0;
    int m_joins = 0;
    bool m_failed = false;
    bool m_reported = false;
    bool m_closing = false;
    bool m_heartbeatPending = false;
};

}  // namespace korvela::sync
