/*
 * Runs a private PostgreSQL server through its command-line tools. Starting sets up the data
 * folder if needed, clears what an earlier run left, makes a new socket folder and waits for the
 * server; stopping shuts the server down and removes the socket folder. The connection string uses
 * the socket folder and port chosen at the start, so it is of use only after that. The socket
 * folder's path is also recorded in the data folder, where a later run finds it after a crash.
 */
#include "PgCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <unistd.h>
#include <stdexcept>

namespace korvela::cloud {

namespace {

const QString BIN = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Runs a server tool, as "postgres" when we are root.
void runTool(const QString& tool, const QStringList& args) {
    QProcess process;
    // Error output joins the standard output, so the exception below carries both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0) {
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), BIN + tool} +
                          args);
    } else {
        process.start(BIN + tool, args);
    }
    // A tool that cannot be launched, runs over two minutes, crashes or exits with a non-zero code
    // counts as failed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()))
                .toStdString());
}

void giveToPostgres(const QString& path) {
    if (::geteuid() != 0) return;
    QProcess::execute(QStringLiteral("chown"),
                      {QStringLiteral("-R"), QStringLiteral("postgres"), path});
}

}  // namespace

PgCluster::PgCluster(QString dataDir) : m_dataDir(std::move(dataDir)) {}

PgCluster::~PgCluster() {
    // An exception leaving a destructor would end the process.
    try {
        stop();
    } catch (...) {
    }
}

void PgCluster::start() {
    const QString pgData = QDir(m_dataDir).filePath(QStringLiteral("pg"));
    // initdb writes PG_VERSION, so its presence marks a folder that is already set up.
    if (!QFile::exists(QDir(pgData).filePath(QStringLiteral("PG_VERSION")))) {
        QDir().mkpath(pgData);
        // Must come before initdb, which under root runs as postgres and could not write to a
        // folder that root owns.
        giveToPostgres(m_dataDir);
        runTool(QStringLiteral("initdb"),
                {QStringLiteral("-D"), pgData, QStringLiteral("-U"), QStringLiteral("postgres"),
                 QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                 QStringLiteral("UTF8")});
    }
    // A start after a crash (kill -9 of the service): its PostgreSQL may still run on this
    // folder. Stop it; a stale lock file of a dead server is no obstacle to pg_ctl start.
    if (QFile::exists(QDir(pgData).filePath(QStringLiteral("postmaster.pid")))) {
        try {
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), pgData, QStringLiteral("-m"), QStringLiteral("fast"),
                     QStringLiteral("-w"), QStringLiteral("stop")});
        } catch (const std::exception&) {
            // not running
        }
    }
    // And the socket folder that run could not remove.
    QFile previous(QDir(m_dataDir).filePath(QStringLiteral("socket-dir")));
    if (previous.open(QIODevice::ReadOnly)) {
        const QString old = QString::fromLocal8Bit(previous.readAll()).trimmed();
        // The prefix check keeps a damaged record from deleting some other folder.
        if (old.startsWith(QStringLiteral("/tmp/korvela-pg-"))) QDir(old).removeRecursively();
        previous.close();
    }
    // Socket paths are short by law: keep the socket out of a possibly long data path.
    char pattern[] = "/tmp/korvela-pg-XXXXXX";
    // mkdtemp writes the name it made over the X's in pattern and opens the folder to its creator
    // alone, hence the change of owner below.
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a socket folder");
    m_socketDir = QString::fromLocal8Bit(pattern);
    QFile record(QDir(m_dataDir).filePath(QStringLiteral("socket-dir")));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) record.write(pattern);
    giveToPostgres(m_socketDir);
    // Needed again: the record above was written by this process, and pg_ctl opens pg.log in this
    // folder as postgres.
    giveToPostgres(m_dataDir);
    // A port from 20000 to 39999. With TCP off it only forms the socket's file name, and the
    // connection string must give the same number.
    m_port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(20000));
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), pgData, QStringLiteral("-l"),
             QDir(m_dataDir).filePath(QStringLiteral("pg.log")), QStringLiteral("-w"),
             QStringLiteral("-o"),
             QStringLiteral("-p %1 -k %2 -c listen_addresses='' -c wal_level=logical")
                 .arg(m_port)
                 .arg(m_socketDir),
             QStringLiteral("start")});
    m_running = true;
}

void PgCluster::stop() {
    if (!m_running) return;
    // Cleared first, so a stop that throws is not tried again by the destructor.
    m_running = false;
    const QString pgData = QDir(m_dataDir).filePath(QStringLiteral("pg"));
    try {
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), pgData, QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
    } catch (const std::exception&) {
        // A server that is already gone (killed) is stopped; anything else is a failure.
        bool running = true;
        try {
            runTool(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), pgData, QStringLiteral("status")});
        } catch (const std::exception&) {
            // pg_ctl status exits with a non-zero code when no server runs on the folder, which
            // runTool reports as an exception.
            running = false;
        }
        if (running) throw;
    }
    QDir(m_socketDir).removeRecursively();
    QFile::remove(QDir(m_dataDir).filePath(QStringLiteral("socket-dir")));
}

QString PgCluster::connectionString() const {
    return QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres")
        .arg(m_socketDir)
        .arg(m_port);
}

}  // namespace korvela::cloud
