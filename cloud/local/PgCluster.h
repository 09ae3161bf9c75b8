#pragma once

#include <QString>

namespace korvela::cloud {

// A PostgreSQL 15 server of our own in a data folder: initialised when the folder is
// empty, started on a Unix socket only, stopped fast. When this process runs as root the
// server runs as the "postgres" user.
class PgCluster {
public:
    explicit PgCluster(QString dataDir);
    ~PgCluster();

    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Throws std::runtime_error with the tool's output on failure.
    void start();
    void stop();

    // The libpq connection string of the "postgres" database as superuser.
    QString connectionString() const;

private:
    QString m_dataDir;
    QString m_socketDir;
    int m_port = 0;
    bool m_running = false;
};

}  // namespace korvela::cloud
