/*
 * Tells websocket clients about rows inserted into published tables. A database trigger sends
 * table and id on a notification channel; the listening connection collects the ids, flush finds
 * the subscribed users, a reading thread fetches the rows as each of those users, and deliver
 * sends them from the service's own thread. Clients, channels and pending ids are touched only on
 * that thread, while the reading thread works on copies and its own connection. A channel gets
 * rows only while its claims name a user.
 */
#include "Realtime.h"

#include "BoundedJson.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>

namespace korvela::cloud {

namespace {

// Goes unquoted into LISTEN and as a string into pg_notify, so keep it a plain lower-case
// identifier: LISTEN folds case, pg_notify does not.
constexpr char CHANNEL[] = "korvela_realtime";

std::int64_t nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

}  // namespace

Realtime::Realtime(Pg& pg, const std::string& listenConnection, const Jwt& jwt,
                   const std::string& anonKey)
    : m_pg(pg),
      m_connection(listenConnection),
      m_listener(std::make_unique<Pg>(listenConnection)),
      m_jwt(jwt),
      m_anonKey(anonKey) {
    // Lives in the reading thread, so calls queued to it run there. It has no parent, because an
    // object with one cannot be moved to another thread.
    m_readingContext = new QObject;
    m_readingContext->moveToThread(&m_reading);
    connect(&m_reading, &QThread::finished, m_readingContext, &QObject::deleteLater);
    m_reading.start();
    // Every table in the realtime publication reports its inserts on one channel.
    m_pg.script(std::string(R"SQL(
        CREATE OR REPLACE FUNCTION public.korvela_local_realtime() RETURNS trigger
          LANGUAGE plpgsql AS $$
        BEGIN
          PERFORM pg_notify(')SQL") +
                CHANNEL + R"SQL(', json_build_object('table', TG_TABLE_NAME, 'id', NEW.id)::text);
          RETURN NEW;
        END $$;)SQL");
    // PostgreSQL hands out notifications on commit, so an id that arrives names a row other
    // connections can already read. Dropping the trigger first lets a restart run the same script
    // again.
    for (const Json& row :
         m_pg.query("SELECT tablename FROM pg_publication_tables "
                    "WHERE pubname = 'supabase_realtime' AND schemaname = 'public'")) {
        const std::string table = row["tablename"];
        m_pg.script("DROP TRIGGER IF EXISTS korvela_local_realtime ON public.\"" + table +
                    "\"; CREATE TRIGGER korvela_local_realtime AFTER INSERT ON public.\"" + table +
                    "\" FOR EACH ROW EXECUTE FUNCTION public.korvela_local_realtime();");
    }
    listen();
    m_relisten = new QTimer(this);
    m_relisten->setInterval(1000);
    connect(m_relisten, &QTimer::timeout, this, [this] {
        try {
            // The timer runs on after a failed try and stops only once LISTEN has succeeded on the
            // restored connection.
            if (!m_listener->reconnect()) return;
            listen();
            m_relisten->stop();
            qInfo("realtime listening again");
        } catch (const std::exception& e) {
            qWarning("realtime listen failed: %s", e.what());
        }
    });
}

void Realtime::listen() {
    // LISTEN belongs to the session, so a reset connection needs it again. Its socket may be a new
    // one too, hence the new notifier.
    m_listener->script(std::string("LISTEN ") + CHANNEL);
    delete m_notifier;
    m_notifier = new QSocketNotifier(PQsocket(m_listener->raw()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Realtime::onNotification);
}

Realtime::~Realtime() {
    // A socket closed while the list is torn down would call back into it: a client
    // connected at SIGTERM crashed the service on its way out.
    for (const auto& client : m_clients)
        if (client->socket) client->socket->disconnect(this);
    m_clients.clear();
    m_reading.quit();
    // A read in progress ends here, before the members it uses are destroyed.
    m_reading.wait();
}

void Realtime::accept(std::unique_ptr<QWebSocket> socket) {
    const QUrlQuery query(socket->requestUrl());
    const std::string apikey = query.queryItemValue(QStringLiteral("apikey")).toStdString();
    if (socket->requestUrl().path() != QLatin1String("/realtime/v1/websocket") ||
        !m_jwt.isAnonKey(apikey, nowSeconds())) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("Invalid API key"));
        return;
    }
    auto client = std::make_unique<Client>();
    // Version 2.0.0 of the protocol frames messages as five-element arrays; another value, or
    // none, means objects.
    client->arrays = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
    client->socket = std::move(socket);
    // The handlers keep this pointer. The Client stays at its address when the list grows, as the
    // list holds owning pointers and not the clients themselves.
    Client* raw = client.get();
    connect(raw->socket.get(), &QWebSocket::textMessageReceived, this,
            [this, raw](const QString& text) { onMessage(*raw, text); });
    connect(raw->socket.get(), &QWebSocket::disconnected, this, [this, raw] {
        std::erase_if(m_clients, [raw](const auto& c) {
            if (c.get() != raw) return false;
            // The socket is still emitting this signal, so it must outlive the handler; the rest
            // of the client goes at once.
            c->socket.release()->deleteLater();
            return true;
        });
    });
    m_clients.push_back(std::move(client));
}

namespace {

// Holds the record's place in the JSON tree until send swaps in the row's own text.
constexpr char RAW_RECORD[] = "\x01record\x01";

}  // namespace

void Realtime::send(Client& client, const std::string& topic, const std::string& event,
                    const Json& payload, const Json& ref, const Json& joinRef,
                    const std::string* rawRecord) {
    const Json message = client.arrays ? Json::array({joinRef, ref, topic, event, payload})
                                       : Json{{"topic", topic},
                                              {"event", event},
                                              {"payload", payload},
                                              {"ref", ref},
                                              {"join_ref", joinRef}};
    std::string text = message.dump();
    if (rawRecord) {
        // Searched for in its encoded form, quotes included, because dump writes the control
        // characters as escapes. Putting PostgreSQL's text in unparsed keeps a numeric 1.50 from
        // turning into 1.5.
        const std::string mark = Json(RAW_RECORD).dump();
        if (const auto at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), *rawRecord);
    }
    client.socket->sendTextMessage(QString::fromStdString(text));
}

namespace {

// Claims that name a user; a token without one (the anon key) reads no row.
bool namesAUser(const std::optional<Json>& claims) {
    return claims && claims->is_object() && claims->contains("sub") && (*claims)["sub"].is_string();
}

}  // namespace

void Realtime::onMessage(Client& client, const QString& text) {
    // A frame with the wrong types ends this client's connection, never the service.
    try {
        handleMessage(client, text);
    } catch (const std::exception& e) {
        qWarning("realtime frame refused: %s", e.what());
        client.socket->close(QWebSocketProtocol::CloseCodeProtocolError,
                             QStringLiteral("malformed message"));
    }
}

void Realtime::handleMessage(Client& client, const QString& text) {
    // Broken or too deeply nested text comes back discarded, which is neither array nor object, so
    // the frame is dropped without an answer and the connection stays.
    const Json message = parseBounded(text.toStdString());
    Json joinRef, ref, payload;
    std::string topic, event;
    if (client.arrays && message.is_array() && message.size() == 5) {
        joinRef = message[0];
        ref = message[1];
        // In the array form a topic or event that is not text becomes empty; in the object form
        // value() throws on it, and onMessage closes the connection.
        topic = message[2].is_string() ? message[2].get<std::string>() : "";
        event = message[3].is_string() ? message[3].get<std::string>() : "";
        payload = message[4];
    } else if (!client.arrays && message.is_object()) {
        joinRef = message.value("join_ref", Json());
        ref = message.value("ref", Json());
        topic = message.value("topic", "");
        event = message.value("event", "");
        payload = message.value("payload", Json::object());
    } else {
        return;
    }
    const auto reply = [&](const std::string& status, const Json& response) {
        send(client, topic, "phx_reply", {{"status", status}, {"response", response}}, ref,
             joinRef);
    };

    if (event == "heartbeat" && topic == "phoenix") return reply("ok", Json::object());

    if (event == "phx_join") {
        Channel channel{topic,
                        joinRef.is_string() ? std::optional<std::string>(joinRef.get<std::string>())
                                            : std::nullopt,
                        std::nullopt,
                        {}};
        const std::string token = payload.is_object() ? payload.value("access_token", "") : "";
        if (!token.empty() && token != m_anonKey) {
            std::string why;
            channel.claims = m_jwt.verify(token, nowSeconds(), &why);
            // Clearing the claims leaves why empty, which is how the tests below tell a
            // well-signed token without a user from a refused one.
            if (channel.claims && !namesAUser(channel.claims)) channel.claims.reset();
            if (!channel.claims && why.empty()) {
                // A valid token without a user: joined, anonymous.
            } else if (!channel.claims) {
                // Depends on the wording verify uses for a passed expiry; its other reasons lack
                // this word.
                const bool expired = why.find("expired") != std::string::npos;
                return reply("error",
                             {{"reason", expired ? "InvalidJWTExpiration: Token has expired"
                                                 : "JwtSignatureError: Failed to validate JWT"}});
            }
        }
        Json response = {{"postgres_changes", Json::array()}};
        const Json wanted =
            payload.is_object() && payload.contains("config") && payload["config"].is_object()
                ? payload["config"].value("postgres_changes", Json::array())
                : Json::array();
        for (const Json& b : wanted) {
            // Ids come from one counter for all clients. The client learns them from the reply and
            // finds them again in each change that matches. A binding without an event takes any,
            // and one without a schema means public.
            Binding binding{m_nextBindingId++, b.value("event", "*"), b.value("schema", "public"),
                            b.value("table", ""),
                            b.contains("filter") ? std::optional<std::string>(b.value("filter", ""))
                                                 : std::nullopt};
            Json entry = {{"id", binding.id},
                          {"event", binding.event},
                          {"schema", binding.schema},
                          {"table", binding.table}};
            if (binding.filter) entry["filter"] = *binding.filter;
            response["postgres_changes"].push_back(entry);
            channel.bindings.push_back(std::move(binding));
        }
        const bool hasChanges = !channel.bindings.empty();
        // A second join of the same topic replaces its claims and bindings.
        client.channels[topic] = std::move(channel);
        reply("ok", response);
        if (hasChanges) {
            // The prefix is nine characters long, so realtime:orders is reported as orders.
            const std::string name = topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
            send(client, topic, "system",
                 {{"message", "Subscribed to PostgreSQL"},
                  {"status", "ok"},
                  {"extension", "postgres_changes"},
                  {"channel", name}},
                 nullptr, joinRef);
        }
        return;
    }

    auto channel = client.channels.find(topic);
    // Replaces the claims of a joined channel, as when a client renews its token. A refused token,
    // or a missing one, closes the channel but not the connection.
    if (event == "access_token" && channel != client.channels.end()) {
        const std::string token = payload.is_object() ? payload.value("access_token", "") : "";
        std::string why;
        auto claims = m_jwt.verify(token, nowSeconds(), &why);
        if (!claims) {
            send(client, topic, "system",
                 {{"message", why},
                  {"status", "error"},
                  {"extension", "system"},
                  {"channel", topic}},
                 nullptr, joinRef);
            send(client, topic, "phx_close", Json::object(), nullptr, joinRef);
            client.channels.erase(channel);
            return;
        }
        // Signed but without a user (the anon key, sent by the official client on sign-out):
        // the channel stays, and receives nothing more.
        channel->second.claims = namesAUser(claims) ? std::move(claims) : std::nullopt;
        return;
    }
    // Answered with ok even if the topic was never joined. Other events end here without a reply.
    if (event == "phx_leave") {
        if (channel != client.channels.end()) client.channels.erase(channel);
        return reply("ok", Json::object());
    }
}

void Realtime::onNotification() {
    PGconn* conn = m_listener->raw();
    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
        // PostgreSQL went away: listen again once it is back.
        m_notifier->setEnabled(false);
        // A closed socket stays readable, so an enabled notifier would keep firing until listen()
        // replaces it.
        if (!m_relisten->isActive()) m_relisten->start();
        return;
    }
    // One wake-up can bring several notifications, so take them until none is left; any still
    // buffered would wait for the next socket activity.
    while (PGnotify* notify = PQnotifies(conn)) {
        const Json body = Json::parse(notify->extra, nullptr, false);
        PQfreemem(notify);
        if (body.is_object() && body.contains("id") && body["id"].is_number_integer() &&
            body.contains("table") && body["table"].is_string()) {
            // Read before the id is added, so only the first id of a batch schedules flush. With
            // three rows the first finds the map empty and schedules it, and the other two just
            // join.
            const bool idle = m_pending.empty();
            m_pending[body["table"].get<std::string>()].push_back(body["id"].get<std::int64_t>());
            // Rows of one statement arrive together: read them as one batch.
            if (idle) QTimer::singleShot(0, this, &Realtime::flush);
        }
    }
}

// Turns the pending ids into one job per table and copies in what the reading thread needs, so
// that it never touches clients or channels.
void Realtime::flush() {
    struct Job {
        std::string table;
        std::string ids;                           // a PostgreSQL array literal
        // Keyed by user, so someone on several devices or channels is read for once.
        std::map<std::string, std::string> users;  // sub → email
    };
    std::vector<Job> jobs;
    for (auto& [table, ids] : m_pending) {
        Job job{table, "{", {}};
        for (std::size_t i = 0; i < ids.size(); ++i)
            job.ids += (i ? "," : "") + std::to_string(ids[i]);
        // Ids 4 and 7 make {4,7}, passed as one parameter to the bigint[] cast below.
        job.ids += "}";
        // Every user subscribed to inserts of this table; anonymous subscribers read nothing.
        for (const auto& client : m_clients) {
            for (const auto& [topic, channel] : client->channels) {
                if (!namesAUser(channel.claims)) continue;
                for (const Binding& b : channel.bindings) {
                    if (b.schema == "public" && b.table == table &&
                        (b.event == "INSERT" || b.event == "*")) {
                        job.users[(*channel.claims)["sub"].get<std::string>()] =
                            channel.claims->value("email", "");
                    }
                }
            }
        }
        if (!job.users.empty()) jobs.push_back(std::move(job));
    }
    // Emptied even when there are no jobs, since onNotification schedules the next flush only when
    // it finds this empty.
    m_pending.clear();
    if (jobs.empty()) return;
    // The queries block, so they run on the reading thread and the sockets are served meanwhile.
    // Queued calls run in order, so batches keep theirs.
    QMetaObject::invokeMethod(
        m_readingContext,
        [this, jobs = std::move(jobs)] {
            std::vector<Visible> batch;
            for (const Job& job : jobs) {
                for (const auto& [user, email] : job.users) {
                    try {
                        // Opened on first use and used only on this thread. If opening fails, the
                        // pointer stays empty and the next read tries again.
                        if (!m_reader) m_reader = std::make_unique<Pg>(m_connection);
                        Pg& reader = *m_reader;
                        // Row-level security decides what this user may see.
                        const Json rows = reader.asUser(user, email, [&] {
                            return reader.query(
                                "SELECT to_jsonb(t)::text AS record FROM public.\"" + job.table +
                                    "\" t WHERE id = ANY($1::bigint[])"
                                    " ORDER BY id",
                                {job.ids});
                        });
                        Visible visible{job.table, user, {}};
                        // The cast to text in the query makes Pg leave the row as a string, the
                        // form send needs to splice it in.
                        for (const Json& row : rows) visible.records.push_back(row["record"]);
                        // Rows hidden from this user are just missing from the result; with none
                        // left, nothing is sent.
                        if (!visible.records.empty()) batch.push_back(std::move(visible));
                    } catch (const std::exception& e) {
                        qWarning("realtime read failed: %s", e.what());
                    }
                }
            }
            if (!batch.empty())
                QMetaObject::invokeMethod(
                    this, [this, batch = std::move(batch)] { deliver(batch); },
                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Matches by user against the channels as they are now, since a client may have left, closed or
// changed its token while the rows were being read.
void Realtime::deliver(const std::vector<Visible>& batch) {
    const std::string commitTimestamp =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    for (const Visible& visible : batch) {
        for (const auto& client : m_clients) {
            for (auto& [topic, channel] : client->channels) {
                if (!namesAUser(channel.claims) ||
                    (*channel.claims)["sub"].get<std::string>() != visible.user)
                    continue;
                // One message goes out per record and channel, however many bindings match: with
                // bindings 3 and 5 on the table, ids is [3,5].
                Json ids = Json::array();
                for (const Binding& b : channel.bindings)
                    if (b.schema == "public" && b.table == visible.table &&
                        (b.event == "INSERT" || b.event == "*"))
                        ids.push_back(b.id);
                if (ids.empty()) continue;
                for (const Json& record : visible.records) {
                    const std::string raw = record.get<std::string>();
                    const Json parsed = Json::parse(raw, nullptr, false);  // for the names only
                    Json columns = Json::array();
                    if (parsed.is_object())
                        for (const auto& [name, value] : parsed.items())
                            columns.push_back({{"name", name}});
                    send(*client, topic, "postgres_changes",
                         {{"ids", ids},
                          {"data",
                           {{"schema", "public"},
                            {"table", visible.table},
                            {"type", "INSERT"},
                            {"commit_timestamp", commitTimestamp},
                            {"columns", columns},
                            {"record", RAW_RECORD},
                            {"errors", nullptr}}}},
                         nullptr, nullptr, &raw);
                }
            }
        }
    }
}

}  // namespace korvela::cloud
