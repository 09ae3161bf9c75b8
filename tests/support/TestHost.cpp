#include "TestHost.h"

#include <QDir>

#include "HostError.h"
#include "RecordGate.h"
#include "Schema.h"

namespace korvela::testing {

TestHost::TestHost(std::vector<host::Migration> migrations)
    : m_dialogs(std::make_shared<host::ScriptedDialogs>()) {
    host::HostOptions options;
    options.paths = host::HostPaths::under(
        m_dir.path(), QDir(m_dir.path()).filePath(QStringLiteral("resources")));
    QDir().mkpath(options.paths.resource);
    options.migrations[TEST_DB] = std::move(migrations);
    options.migrations[db::DB_URL] = db::schemaMigrations();
    options.rowJudge = [](const std::string& table, const Json& row) {
        return db::recordProblem(table, row);
    };
    options.dialogs = m_dialogs;
    // Both callbacks capture this, so the object has to stay at one address while the host lives.
    options.process.exit = [this](int) { ++exits; };
    options.process.restart = [this] { ++restarts; };
    m_host = std::make_unique<host::Host>(std::move(options));
}

TestHost::~TestHost() {
    // Close every pool before the folder goes away.
    try {
        // A destructor must not throw, so a failed close is dropped.
        m_host->bridge().invoke("plugin:sql|close");
    } catch (...) {
    }
}

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

std::string TestHost::configPath(const QString& name) const {
    return QDir(m_host->paths().config).filePath(name).toStdString();
}

}  // namespace korvela::testing
