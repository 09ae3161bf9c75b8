#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Snapshot.h"

namespace korvela::sync {
struct TouchedLists;
}

namespace korvela::db {
class Db;
class WorkQueue;
}  // namespace korvela::db

namespace korvela::shell {

// The in-memory copy of every record list with the maps derived from them. Loads run off
// the UI thread; their results are applied together on it, `version` rises by one and
// changed() is emitted. Lists are replaced, never edited in place.
class DataStore : public QObject {
    Q_OBJECT

public:
    DataStore(db::Db& db, db::WorkQueue& reads, QObject* parent = nullptr);

    const domain::DataSnapshot& data() const { return m_data; }
    int version() const { return m_version; }
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }

    // Everything, read in one transaction (one consistent snapshot); returns at once while
    // a full load runs.
    QCoro::Task<> refresh();
    // The full load that runs, or a new one: ends once the books are in or the load failed.
    // The start begins the load before the window exists and awaits it here.
    QCoro::Task<> fullLoad();
    QCoro::Task<> refreshProducts();
    QCoro::Task<> refreshSales();
    // After a save or delete of these orders: reads only them and puts them where a full
    // load lists them (a deleted one leaves). While another load of the sales runs,
    // the sales are read whole instead, so that no older read can overtake this one.
    QCoro::Task<> refreshOrders(std::vector<RecordId> ids);
    QCoro::Task<> refreshExpenses();
    QCoro::Task<> refreshInventory();
    QCoro::Task<> refreshBackups();
    QCoro::Task<> refreshDraws();
    // The values shared by every device (the plan, the valuation method, the statement lines).
    QCoro::Task<> refreshSharedSettings();
    // After a pull: the lists it reached, the orders by id; a full load only where it
    // reached everything.
    QCoro::Task<> refreshAfterPull(sync::TouchedLists touched);
    void clearError();

    // Test seam: called on the loading thread after a list ("products", "sales",
    // "expenses", "inventory", "backups", "draws", "shared" or "all") or some orders ("orders")
    // have been read.
    void setAfterReadHook(std::function<void(std::string_view list)> hook) {
        m_afterRead = std::move(hook);
    }

Q_SIGNALS:
    void changed();
    // A full load has ended, with the books or with an error.
    void fullLoadEnded();
    // A load failed after the data was on screen: `title` names it, `message` says why.
    void loadFailed(const QString& title, const QString& message);

private:
    enum List {
        ProductList,
        SaleList,
        ExpenseList,
        InventoryList,
        BackupList,
        DrawList,
        SharedList,
        ListCount
    };
    using Generations = std::array<std::uint64_t, ListCount>;

    void fail(const char* title, const QString& message, bool notify);
    // `readName` names the read for the test seam; the list's name when empty.
    template <typename Read, typename Apply>
    QCoro::Task<> reload(List list, const char* failText, bool raisesVersion, Read read,
                         Apply apply, std::string_view readName = {});
    Generations start(std::initializer_list<List> lists);
    bool newest(const Generations& started, List list) const {
        return started[list] == m_generation[list];
    }

    db::Db& m_db;
    db::WorkQueue& m_reads;
    domain::DataSnapshot m_data;
    int m_version = 0;
    bool m_loaded = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    // Per list, the number of the newest load started: an older load that finishes later
    // is dropped instead of replacing newer data.
    Generations m_generation{};
    // Per list, the loads started and not yet finished.
    std::array<int, ListCount> m_running{};
    std::function<void(std::string_view)> m_afterRead;
    // Loads still running when the store goes away see this expire and touch nothing.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace korvela::shell
