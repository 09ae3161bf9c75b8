#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <string>

// The insert notifications of the cloud change log over the service's realtime socket
// (protocol 1.0.0): one channel, "sync-watch", joined with the user's access token.
namespace korvela::sync {

class RealtimeChannel : public QObject {
    Q_OBJECT

public:
    static constexpr int JOIN_TIMEOUT_MS = 10000;
    static constexpr int HEARTBEAT_MS = 25000;

    explicit RealtimeChannel(QObject* parent = nullptr);
    ~RealtimeChannel() override;

    void subscribe(const std::string& url, const std::string& anonKey,
                   const std::string& accessToken);
    void unsubscribe();

Q_SIGNALS:
    // A row was inserted into the change log (its content is not read).
    void inserted();
    // "SUBSCRIBED", "CHANNEL_ERROR" or "TIMED_OUT".
    void status(const QString& state);

private:
    void send(const char* topic, const char* event, const QJsonObject& payload, const QString& ref);
    void received(const QString& text);
    void fail(const QString& state);

    QWebSocket m_socket;
    QTimer m_joinTimer;
    QTimer m_heartbeat;
    std::string m_accessToken;
    int m_ref = 1;
    bool m_failed = false;
    bool m_closing = false;
};

}  // namespace korvela::sync
