#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Snapshot.h"

namespace korvela::db {
class Db;
}

namespace korvela::shell {

// The in-memory copy of every record list with the maps derived from them. Loads run off
// the UI thread; their results are applied together on it, `version` rises by one and
// changed() is emitted. Lists are replaced, never edited in place.
class DataStore : public QObject {
    Q_OBJECT

public:
    explicit DataStore(db::Db& db, QObject* parent = nullptr);

    const domain::DataSnapshot& data() const { return m_data; }
    int version() const { return m_version; }
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }

    // Everything; returns at once while a full load runs.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshProducts();
    QCoro::Task<> refreshSales();
    QCoro::Task<> refreshExpenses();
    QCoro::Task<> refreshInventory();
    QCoro::Task<> refreshBackups();
    QCoro::Task<> refreshDraws();
    void clearError();

Q_SIGNALS:
    void changed();

private:
    void fail(const QString& message);

    db::Db& m_db;
    domain::DataSnapshot m_data;
    int m_version = 0;
    bool m_loaded = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    // Loads still running when the store goes away see this expire and touch nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace korvela::shell
