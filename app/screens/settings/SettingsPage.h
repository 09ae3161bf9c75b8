#pragma once

#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

class JournalAccountsCard;

// The settings of this device: brand, appearance, backups; the sync card and the about
// card. Nothing changes until "設定を保存".
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    SettingsPage(shell::AppContext& context, QWidget* parent = nullptr);

    // Where the sync panel goes.
    QVBoxLayout* syncCard() const { return m_sync; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showLogo();
    void showBackupCount();
    QCoro::Task<> chooseLogo();
    QCoro::Task<> save();

    shell::AppContext& m_context;
    std::string m_logoPath;
    QVBoxLayout* m_sync;
    QLineEdit* m_company;
    QComboBox* m_currency;
    QComboBox* m_month;
    QLabel* m_logoPreview;
    QPushButton* m_logoButton;
    QComboBox* m_theme;
    QComboBox* m_schedule;
    QLineEdit* m_retention;
    QLabel* m_backupCount;
    JournalAccountsCard* m_journal;
    QPushButton* m_save;
};

}  // namespace korvela::screens
