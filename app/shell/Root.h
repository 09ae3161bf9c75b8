#pragma once

#include <QStackedWidget>

#include <memory>

#include "Pages.h"

#include <qcoro/qcorotask.h>

namespace korvela::host {
class Host;
}

namespace korvela::shell {

struct AppContext;
class MainLayout;
class StartupScreen;
class SetupWizard;
class GateDialog;
class QuickAddHost;

// The window's content: the start-up screen while loading, then the first-run setup or
// the main layout, with the gate dialog, the quick-add dialogs and the toasts on top.
class RootWidget : public QStackedWidget {
    Q_OBJECT

public:
    // The context must outlive the root and every widget in it.
    explicit RootWidget(AppContext& context, QWidget* parent = nullptr);
    ~RootWidget() override;

    AppContext& context() { return m_context; }
    // Start-up: settings, theme, full load; then the root is ready.
    QCoro::Task<> start();
    bool ready() const { return m_ready; }
    MainLayout* mainLayout() const { return m_main; }
    QuickAddHost& quickAdd() const { return *m_quickAdd; }
    // The screen of a page of NAV_ITEMS; pages without one show a placeholder.
    void registerPage(const QString& key, PageFactory factory);

private:
    // The backup the schedule of the settings asks for; start-up does not wait for it.
    QCoro::Task<> scheduledBackup();
    void render();
    // The main layout, made on first need and kept.
    MainLayout* ensureMain();
    void installLook();

    AppContext& m_context;
    bool m_ready = false;
    QString m_installedTheme;
    StartupScreen* m_startup;
    SetupWizard* m_setup = nullptr;
    MainLayout* m_main = nullptr;
    GateDialog* m_gate = nullptr;
    QuickAddHost* m_quickAdd;
    PageRegistry m_pages;
    QWidget* m_toastArea;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The application context on the platform's appearance.
std::shared_ptr<AppContext> createContext(host::Host& host);

}  // namespace korvela::shell
