#pragma once

#include <QObject>
#include <QThread>
#include <QWebSocket>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"
#include "Jwt.h"
#include "Pg.h"

class QSocketNotifier;
class QTimer;

namespace korvela::cloud {

// Insert notifications over WebSocket in the Phoenix channel protocol (vsn 1.0.0 JSON
// objects, 2.0.0 JSON arrays): join with postgres_changes bindings and the user's token,
// heartbeats, token updates, leave. Each insert on a published table reaches every
// subscriber whose user may read the new row, checked by reading it as that user: once per
// user and table for a whole batch of rows, on a connection and thread of its own, so
// delivery never holds up the HTTP requests served on this thread.
class Realtime : public QObject {
    Q_OBJECT

public:
    Realtime(Pg& pg, const std::string& listenConnection, const Jwt& jwt,
             const std::string& anonKey);
    ~Realtime() override;

    void accept(std::unique_ptr<QWebSocket> socket);

private:
    struct Binding {
        std::int64_t id;
        std::string event;
        std::string schema;
        std::string table;
        std::optional<std::string> filter;
    };
    struct Channel {
        std::string topic;
        std::optional<std::string> joinRef;
        std::optional<Json> claims;  // the signed-in user, or none
        std::vector<Binding> bindings;
    };
    struct Client {
        std::unique_ptr<QWebSocket> socket;
        bool arrays = false;  // vsn 2.0.0
        std::map<std::string, Channel> channels;
    };

    void listen();
    void onMessage(Client& client, const QString& text);
    void handleMessage(Client& client, const QString& text);
    // `rawRecord`, when given, replaces the string RAW_RECORD in the payload as it stands:
    // a row as PostgreSQL wrote it, with every digit of its numbers.
    void send(Client& client, const std::string& topic, const std::string& event,
              const Json& payload, const Json& ref, const Json& joinRef,
              const std::string* rawRecord = nullptr);
    // The rows a user may read among new ones, found on the reading thread.
    struct Visible {
        std::string table;
        std::string user;
        std::vector<Json> records;
    };

    void onNotification();
    void flush();
    void deliver(const std::vector<Visible>& batch);

    Pg& m_pg;
    const std::string m_connection;
    std::map<std::string, std::vector<std::int64_t>> m_pending;  // table → new ids
    QThread m_reading;
    QObject* m_readingContext = nullptr;  // lives on m_reading
    std::unique_ptr<Pg> m_reader;         // used on m_reading only
    std::unique_ptr<Pg> m_listener;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_relisten = nullptr;
    const Jwt& m_jwt;
    std::string m_anonKey;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::int64_t m_nextBindingId = 1000;
};

}  // namespace korvela::cloud
