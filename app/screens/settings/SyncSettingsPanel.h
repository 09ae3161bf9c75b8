#pragma once

#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

#include "Clock.h"

class QLabel;
class QProgressBar;
class QLineEdit;
class QPushButton;

namespace korvela::shell {
struct AppContext;
}
namespace korvela::sync {
struct SyncConfig;
}

namespace korvela::screens {

// Turning sync on and off, the device name, sign-in, sign-up and sign-out; the state
// follows the sync status store.
class SyncSettingsPanel : public QWidget {
    Q_OBJECT

public:
    SyncSettingsPanel(shell::AppContext& context, QWidget* parent = nullptr);

    // "2026/3/5 9:05:09" for a stored timestamp, in local time.
    static QString localDateTime(const std::string& timestamp, const domain::Clock& clock);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> recheckConnection();
    // The connection values in force: whether the connection is set, its URL and the note.
    void takeConnection(const sync::SyncConfig& config);
    void render();
    void setBusy(bool busy);
    void showMessage(const QString& text);
    template <typename Action>
    QCoro::Task<> runAction(Action action);
    QCoro::Task<> apply(bool enabled, QString toastTitle, QString toastText);
    QCoro::Task<> signIn();
    QCoro::Task<> signUp();
    QCoro::Task<> signOut();
    QCoro::Task<> chooseAccountBooks(bool sendTheseBooks);
    // The sync log, newest first; seen once shown.
    QCoro::Task<> loadLog();
    QCoro::Task<> restoreLost(std::int64_t entryId, QString table);

    shell::AppContext& m_context;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_connectionSet = false;
    bool m_fromBuild = false;
    std::string m_url;
    bool m_register = false;

    QLabel* m_loading;
    QWidget* m_body;
    QLabel* m_status;
    QLabel* m_pending;
    QLabel* m_lastSync;
    QWidget* m_progress;
    QLabel* m_progressText;
    QProgressBar* m_progressBar;
    QLabel* m_error;
    QLabel* m_message;
    QLineEdit* m_deviceName;
    QPushButton* m_saveName;
    QPushButton* m_resync;
    QWidget* m_connected;
    QLabel* m_target;
    QWidget* m_signIn;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QPushButton* m_login;
    QPushButton* m_toRegister;
    QPushButton* m_create;
    QPushButton* m_toLogin;
    QWidget* m_logBox;
    QWidget* m_logList;
    QWidget* m_accountChoice;
    QLabel* m_accountChoiceText;
    QPushButton* m_sendBooks;
    QPushButton* m_replaceBooks;
    QWidget* m_activeRow;
    QPushButton* m_logout;
    QPushButton* m_turnOff;
    QWidget* m_setup;
    QLineEdit* m_urlField;
    QLineEdit* m_keyField;
    QPushButton* m_enable;
    QPushButton* m_resume;
};

}  // namespace korvela::screens
