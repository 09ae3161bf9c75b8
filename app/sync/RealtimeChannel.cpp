/*
 * Keeps one web socket joined to the change-log topic and turns its frames into the inserted and
 * status signals. open() dials, the connected handler sends the join and received() takes the
 * answer. A join timeout, an unanswered heartbeat, a socket error or an error frame leads to
 * fail(), which drops the socket and arms the timer that goes through rejoin() back to open().
 * unsubscribe() breaks this circle through m_closing, which the handlers and the rejoin check.
 */
#include "RealtimeChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

namespace korvela::sync {

namespace {

const QString TOPIC = QStringLiteral("realtime:sync-watch");
constexpr int REJOIN_MS[] = {1000, 2000, 5000, 10000};

}  // namespace

RealtimeChannel::RealtimeChannel(QObject* parent) : QObject(parent) {
    m_joinTimer.setSingleShot(true);
    m_joinTimer.setInterval(JOIN_TIMEOUT_MS);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("TIMED_OUT")); });
    m_heartbeat.setInterval(HEARTBEAT_MS);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        // An unanswered heartbeat means a dead connection that the socket has not noticed.
        if (m_heartbeatPending) {
            fail(QStringLiteral("CHANNEL_ERROR"));
            return;
        }
        m_heartbeatPending = true;
        // m_ref starts at 1 and is raised first, so heartbeats count from "2" and "1" stays the
        // join's own, which received() looks for.
        send("phoenix", "heartbeat", {}, QString::number(++m_ref));
    });
    m_rejoin.setSingleShot(true);
    connect(&m_rejoin, &QTimer::timeout, this, [this] { rejoin(); });
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        QJsonObject config{
            {QStringLiteral("broadcast"),
             QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
            {QStringLiteral("presence"),
             QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
            {QStringLiteral("postgres_changes"),
             QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("INSERT")},
                                    {QStringLiteral("schema"), QStringLiteral("public")},
                                    {QStringLiteral("table"), QStringLiteral("sync_changes")}}}},
            {QStringLiteral("private"), false}};
        send("realtime:sync-watch", "phx_join",
             QJsonObject{{QStringLiteral("config"), config},
                         {QStringLiteral("access_token"), QString::fromStdString(m_accessToken)}},
             QStringLiteral("1"));
        // A heartbeat left unanswered on the previous socket would otherwise fail this one at its
        // first tick.
        m_heartbeatPending = false;
        m_heartbeat.start();
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeChannel::received);
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        if (!m_closing) fail(QStringLiteral("CHANNEL_ERROR"));
    });
    // A socket that never connected (service down) reports an error and no disconnect.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (!m_closing) fail(QStringLiteral("CHANNEL_ERROR"));
    });
}

RealtimeChannel::~RealtimeChannel() {
    // Sets m_closing before the members go, so a signal from the closing socket arms no rejoin.
    unsubscribe();
}

void RealtimeChannel::subscribe(const std::string& url, const std::string& anonKey,
                                const std::string& accessToken, TokenSource tokens) {
    m_url = url;
    m_anonKey = anonKey;
    m_accessToken = accessToken;
    m_tokens = std::move(tokens);
    // Undoes what an earlier unsubscribe() or failure left. With m_closing still set no rejoin
    // would be armed, and with m_reported still set the first failure would go untold.
    m_closing = false;
    m_reported = false;
    m_attempt = 0;
    open();
}

void RealtimeChannel::open() {
    // Each attempt may fail once more; while this stays set fail() returns at once and the retries
    // would stop.
    m_failed = false;
    ++m_joins;
    QUrl base(QString::fromStdString(m_url));
    // https becomes wss, any other scheme ws. The path is then appended as text, so the URL is
    // expected without a trailing slash.
    base.setScheme(base.scheme() == QStringLiteral("https") ? QStringLiteral("wss")
                                                            : QStringLiteral("ws"));
    QUrl socketUrl(base.toString() + QStringLiteral("/realtime/v1/websocket?apikey=") +
                   QString::fromStdString(m_anonKey) + QStringLiteral("&vsn=1.0.0"));
    // Started before dialling, so the 10 s cover the connection as well as the answer to the join.
    m_joinTimer.start();
    m_socket.open(socketUrl);
}

QCoro::Task<> RealtimeChannel::rejoin() {
    if (m_closing) co_return;
    if (m_tokens) {
        // This coroutine does not keep the channel alive, so after the wait self is tested before
        // any member is touched.
        const QPointer<RealtimeChannel> self(this);
        auto asking = m_tokens();
        const std::optional<std::string> token = co_await asking;
        // unsubscribe() may have run during the wait, hence the second look at m_closing. Without
        // a token the retries end here until subscribe() is called again.
        if (!self || m_closing || !token) co_return;
        m_accessToken = *token;
    }
    open();
}

void RealtimeChannel::unsubscribe() {
    // Set first, because close() below leads to a disconnected signal that must not pass for a
    // failure.
    m_closing = true;
    m_joinTimer.stop();
    m_heartbeat.stop();
    m_rejoin.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.close();
}

void RealtimeChannel::send(const char* topic, const char* event, const QJsonObject& payload,
                           const QString& ref) {
    QJsonObject frame{{QStringLiteral("topic"), QString::fromLatin1(topic)},
                      {QStringLiteral("event"), QString::fromLatin1(event)},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
    // Each socket carries a single join, so its reference can be the constant "1". Heartbeats go
    // to the "phoenix" topic, outside the channel, and carry null.
    frame.insert(QStringLiteral("join_ref"), QString::fromLatin1(topic) == TOPIC
                                                 ? QJsonValue(QStringLiteral("1"))
                                                 : QJsonValue());
    m_socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void RealtimeChannel::received(const QString& text) {
    // Text that is not a JSON object gives an empty one, whose topic matches neither check below,
    // so it is ignored.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    if (frame.value(QStringLiteral("topic")).toString() == QStringLiteral("phoenix")) {
        m_heartbeatPending = false;  // the heartbeat's answer
        return;
    }
    if (frame.value(QStringLiteral("topic")).toString() != TOPIC) return;
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
    // Replies to other references on this topic say nothing about the join and must not stop its
    // timer.
    if (event == QStringLiteral("phx_reply") &&
        frame.value(QStringLiteral("ref")).toString() == QStringLiteral("1")) {
        m_joinTimer.stop();
        if (payload.value(QStringLiteral("status")).toString() == QStringLiteral("ok")) {
            // A successful join starts the waits again at 1 s and lets the next loss be told.
            m_attempt = 0;
            m_reported = false;
            Q_EMIT status(QStringLiteral("SUBSCRIBED"));
        } else {
            fail(QStringLiteral("CHANNEL_ERROR"));
        }

    } else if (event == QStringLiteral("postgres_changes")) {
        Q_EMIT inserted();
    } else if (event == QStringLiteral("phx_error") || event == QStringLiteral("phx_close")) {
        fail(QStringLiteral("CHANNEL_ERROR"));
    }
}

void RealtimeChannel::fail(const QString& state) {
    if (m_failed) return;
    // Set before abort(), whose disconnected signal comes back into this method: one loss then
    // arms one rejoin and counts one attempt.
    m_failed = true;
    m_joinTimer.stop();
    m_heartbeat.stop();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) m_socket.abort();
    if (m_closing) return;
    // The wait grows with the attempts and stays at the last entry: attempts 0, 1, 2 and 3 wait 1,
    // 2, 5 and 10 s, and attempt 7 is cut back to index 3.
    m_rejoin.start(REJOIN_MS[std::min<std::size_t>(m_attempt, std::size(REJOIN_MS) - 1)]);
    ++m_attempt;
    // Comes after the timer is armed, so a failure that is not told again is still retried.
    if (m_reported) return;
    m_reported = true;
    Q_EMIT status(state);
}

}  // namespace korvela::sync
