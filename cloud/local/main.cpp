// The local cloud service for tests: a PostgreSQL server of its own and the HTTP subset of
// a hosted Supabase project, on 127.0.0.1 only.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "Pg.h"
#include "PgCluster.h"
#include "Service.h"

namespace korvela::cloud {
// A namespace-scope const has internal linkage by default, so `extern` is what ties these
// declarations to definitions in another translation unit; the type and namespace must match
// there.
extern const std::string_view PRELUDE_SQL;
extern const std::string_view SCHEMA_SQL;
}  // namespace korvela::cloud

using namespace korvela::cloud;

namespace {

// Element 0 is the end the event loop watches, element 1 the end the signal handler writes to.
int g_signalPipe[2];

// Runs in signal context, where only async-signal-safe calls such as write() are allowed; quitting
// Qt directly from here is not. The byte's value carries nothing, its arrival is the message.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// The signing secret of this data folder: made once, kept readable by its owner only.
QByteArray jwtSecret(const QString& dataDir) {
    // An existing secret is reused, so tokens signed before a restart still match the key
    // afterwards.
    QFile file(QDir(dataDir).filePath(QStringLiteral("jwt-secret")));
    if (file.exists() && file.open(QIODevice::ReadOnly)) return file.readAll().trimmed();
    // 32 random bytes become 64 hex characters. The text form matters because the read above trims
    // whitespace, which could cut raw bytes off either end.
    QByteArray secret(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(secret.begin(), secret.end());
    secret = secret.toHex();
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the signing secret");
    // Permissions are narrowed while the file is still empty, before the secret goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(secret);
    return secret;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."), QStringLiteral("port")});
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("dir")});
    parser.addOption(
        {QStringLiteral("confirm-email"), QStringLiteral("Sign-ups wait for confirmation.")});
    parser.addOption({QStringLiteral("token-ttl"), QStringLiteral("Access token lifetime."),
                      QStringLiteral("seconds"), QStringLiteral("3600")});
    parser.addOption({QStringLiteral("no-realtime"),
                      QStringLiteral("No insert notifications (a project without them).")});
    parser.addHelpOption();
    parser.process(app);
    // Both options are required. A usage error exits with 2, a failure while starting or running
    // with 1.
    if (!parser.isSet(QStringLiteral("port")) || !parser.isSet(QStringLiteral("data"))) {
        std::fprintf(stderr,
                     "usage: run --port PORT --data DIR [--confirm-email] [--token-ttl SECONDS] "
                     "[--no-realtime]\n");
        return 2;
    }
    const QString dataDir = QDir(parser.value(QStringLiteral("data"))).absolutePath();
    QDir().mkpath(dataDir);

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe);
    // A signal during startup is not lost: its byte stays readable in the socket until the event
    // loop runs and the notifier fires.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });
    // Installed only after the socket pair is created, since the handler writes to it.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        // Declaration order matters: locals are destroyed in reverse, so the service goes before
        // the `Pg` it refers to, and that before the cluster.
        PgCluster cluster(dataDir);
        cluster.start();
        Pg pg(cluster.connectionString().toStdString());
        pg.exec("CREATE EXTENSION IF NOT EXISTS pgcrypto");
        pg.script("SET client_min_messages = warning;");
        pg.script(std::string(PRELUDE_SQL));
        pg.script(std::string(SCHEMA_SQL));

        ServiceOptions options;
        options.confirmEmail = parser.isSet(QStringLiteral("confirm-email"));
        options.tokenTtlSeconds = parser.value(QStringLiteral("token-ttl")).toInt();
        options.mailboxDir = QDir(dataDir).filePath(QStringLiteral("mailbox"));
        Service service(pg, jwtSecret(dataDir), options);
        if (!parser.isSet(QStringLiteral("no-realtime")))
            service.enableRealtime(cluster.connectionString().toStdString());
        const quint16 port =
            service.listen(static_cast<quint16>(parser.value(QStringLiteral("port")).toUInt()));
        if (port == 0) throw std::runtime_error("cannot listen on the port");
        // Printed only once the port is open, so a parent process can wait for this line and take
        // the address and key from it. The flush is needed because stdout is buffered when it is a
        // pipe.
        std::printf("ready http://127.0.0.1:%u %s\n", port, service.anonKey().c_str());
        std::fflush(stdout);
        const int code = QCoreApplication::exec();
        cluster.stop();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "local cloud service failed: %s\n", e.what());
        return 1;
    }
}
