#pragma once

#include "LivePage.h"

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Records.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// Backups, restores, the shop import and where the data lives. One action at a time.
class DataManagementPage : public LivePage {
    Q_OBJECT

public:
    DataManagementPage(shell::AppContext& context, QWidget* parent = nullptr);

    bool busy() const { return m_busy; }

protected:
    void refresh() override;

private:
    // Runs one action with every action button disabled; a request while one runs is
    // dropped.
    template <typename Action>
    QCoro::Task<> exclusive(Action action);
    QCoro::Task<> createBackup();
    QCoro::Task<> createJson();
    QCoro::Task<> exportJsonBackup();
    // `chosen`: a file of the history; empty to pick one.
    QCoro::Task<> restoreJson(std::string chosen);
    QCoro::Task<> importShop();
    QCoro::Task<> restoreBackup(BackupRecord record);
    QCoro::Task<> removeBackup(BackupRecord record);
    void setBusy(bool busy);

    shell::AppContext& m_context;
    bool m_busy = false;
    std::vector<QPushButton*> m_actions;
    QProgressBar* m_progress;
    QLabel* m_summary;
    QLabel* m_lastImport;
    QTableWidget* m_history;
    QLabel* m_noHistory;
    QLabel* m_privacy;
    std::vector<BackupRecord> m_listed;
};

}  // namespace korvela::screens
