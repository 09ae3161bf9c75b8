#include "Root.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>

#include "AppContext.h"
#include "Backups.h"
#include "GateDialog.h"
#include "Host.h"
#include "MainLayout.h"
#include "QuickAddHost.h"
#include "Repositories.h"
#include "SetupWizard.h"
#include "StartupScreen.h"
#include "Theme.h"
#include "Toasts.h"

namespace korvela::shell {

namespace {

// A button pressed to save or back up is disabled while it works, and Qt moves the keyboard
// on to the next control (the sidebar's sync indicator, where Enter opens the settings gate).
// When it is enabled again and the keyboard has not been moved by the owner meanwhile, the
// keyboard comes back to it.
class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        if (event->type() == QEvent::FocusIn) {
            if (m_last && m_last != widget && !m_last->isEnabled()) {
                // Several buttons disabled in turn pass the keyboard on and on: the first
                // one pressed is the one it comes back to.
                if (!m_parked || m_last != m_movedTo) m_parked = m_last;
                m_movedTo = widget;
            } else if (widget != m_movedTo) {
                m_parked = nullptr;  // the owner went on elsewhere
            }
            m_last = widget;
        } else if (event->type() == QEvent::EnabledChange && widget == m_parked &&
                   widget->isEnabled()) {
            const QPointer<QWidget> parked = m_parked;
            m_parked = nullptr;
            if (QApplication::focusWidget() == m_movedTo && parked->isVisible())
                parked->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_parked;
    QPointer<QWidget> m_movedTo;
};

}  // namespace

RootWidget::RootWidget(AppContext& context, QWidget* parent)
    : QStackedWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("rootStack"));
    // Until the stored look is read, follow the system's (no dark flash for light users).
    m_context.app.applyTheme(QStringLiteral("system"));
    installTheme(m_context.app.state().resolvedTheme);
    m_installedTheme = m_context.app.state().resolvedTheme;
    m_startup = new StartupScreen(currentPalette(), this);
    m_startup->onQuit = [] { QCoreApplication::quit(); };
    addWidget(m_startup);
    m_quickAdd = new QuickAddHost(m_context, this);
    m_toastArea = new ToastArea(m_context.toasts, this);
    if (qApp) qApp->installEventFilter(new FocusKeeper(this));

    // Ctrl on Linux and Windows, Command on macOS; active in dialogs too.
    auto* sale = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    sale->setContext(Qt::ApplicationShortcut);
    connect(sale, &QShortcut::activated, this,
            [this] { m_context.app.openQuickAdd(QStringLiteral("sale")); });
    auto* expense = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    expense->setContext(Qt::ApplicationShortcut);
    connect(expense, &QShortcut::activated, this,
            [this] { m_context.app.openQuickAdd(QStringLiteral("expense")); });

    // Connected before any page: the new look is installed before the pages redraw in it.
    connect(&m_context.app, &AppStore::themeChanged, this, &RootWidget::installLook);
    connect(&m_context.app, &AppStore::changed, this, &RootWidget::render);
    connect(&m_context.data, &DataStore::changed, this, &RootWidget::render);
}

RootWidget::~RootWidget() = default;

QCoro::Task<> RootWidget::start() {
    // Once the root is gone, the remaining steps are skipped.
    const std::weak_ptr<int> life = m_life;
    db::Db& db = m_context.db;
    const std::optional<Settings> settings =
        co_await m_context.runOffUi([&db]() -> std::optional<Settings> {
            try {
                return db::getSettings(db);
            } catch (const std::exception& e) {
                qWarning("settings load failed %s", e.what());
                return std::nullopt;
            }
        });
    if (life.expired()) co_return;
    if (settings) {
        m_context.app.setSettings(*settings);
        m_context.app.applyTheme(QString::fromStdString(settings->themeMode));
    }
    // The books load off the UI thread (begun before the window when the application
    // starts); meanwhile the window's frame is built, hidden, so that only the figures are
    // left to draw once they are in.
    auto loading = m_context.data.fullLoad();
    if (settings && settings->setupComplete) ensureMain();
    co_await loading;
    if (life.expired()) co_return;
    m_ready = true;
    render();
    scheduledBackup();
    m_context.syncEngine.initSyncOnStartup();
}

QCoro::Task<> RootWidget::scheduledBackup() {
    const std::weak_ptr<int> life = m_life;
    AppContext& context = m_context;
    bool made = false;
    try {
        auto running = context.write([&context] {
            // The history lists what is in the folder, also after a restore brought back
            // the records of an older day.
            const bool found = backup::recordBackupsOnDisk(context.db, context.files);
            // The backup stands left of || so that it runs even when found is true. Either result
            // being true leads to a refresh of the list.
            return backup::runScheduledBackup(context.db, context.files) || found;
        });
        made = co_await running;
    } catch (const std::exception& e) {
        qWarning("auto backup failed: %s", e.what());
    }
    // After an exception made is still false, so the list is left as it was.
    if (!made || life.expired()) co_return;
    auto refreshing = context.data.refreshBackups();
    co_await refreshing;
}

void RootWidget::registerPage(const QString& key, PageFactory factory) {
    m_pages.registerPage(key, std::move(factory));
    // With the layout already built, the screen is created at once; otherwise MainLayout gets it
    // from the registry when the page is first shown. The factory is read back from there because
    // the parameter has been moved away.
    if (m_main) m_main->setPage(key, (*m_pages.factory(key))(m_context));
}

void RootWidget::installLook() {
    const AppState& state = m_context.app.state();
    if (state.resolvedTheme != m_installedTheme) {
        m_installedTheme = state.resolvedTheme;
        installTheme(m_installedTheme);
    }
}

namespace {

// Why the books could not be opened, as the owner reads it; SQLite's own words follow in
// brackets for whoever helps.
QString openFailureText(const QString& failure) {
    const auto has = [&](const char* words) { return failure.contains(QLatin1String(words)); };
    QString said;
    if (has("unable to open database file"))
        said = QStringLiteral(
            "データベースファイルを開けません。その場所がフォルダーになっているか、"
            "読み書きの権限がありません。");
    else if (has("file is not a database") || has("malformed"))
        said = QStringLiteral("データベースファイルが壊れているか、データベースではありません。");
    else if (has("database is locked") || has("busy"))
        said = QStringLiteral("データベースが別のプログラムに使われています。");
    else if (has("disk I/O error") || has("disk is full") || has("readonly"))
        said =
            QStringLiteral("ディスクの読み書きに失敗しました（空き容量や権限をご確認ください）。");
    else if (has("missing in the resolved migrations"))
        said = QStringLiteral("このデータベースは新しいバージョンのアプリで作られています。");
    else if (has("partially applied") || has("has been modified"))
        said = QStringLiteral("データベースの移行の記録がアプリのものと合いません。");
    else
        said = QStringLiteral("データベースを開けませんでした。");
    return said + QStringLiteral("（") + failure + QStringLiteral("）");
}

}  // namespace

void RootWidget::render() {
    const AppState& state = m_context.app.state();

    if (!m_ready || !m_context.data.loaded()) {
        if (const auto& error = m_context.data.error(); m_ready && error)
            m_startup->showError(QStringLiteral("データを読み込めませんでした"),
                                 openFailureText(*error),
                                 QString::fromStdString(m_context.db.getDbFilePath()));
        setCurrentWidget(m_startup);
    } else if (!state.settings || !state.settings->setupComplete) {
        if (!m_setup) {
            m_setup = new SetupWizard(m_context, this);
            addWidget(m_setup);
        }
        setCurrentWidget(m_setup);
    } else {
        setCurrentWidget(ensureMain());
        if (m_setup) {
            removeWidget(m_setup);
            m_setup->deleteLater();
            m_setup = nullptr;
        }
    }

    m_toastArea->raise();  // above whichever page is current

    if (state.pendingGatePage && !m_gate) {
        m_gate = new GateDialog(m_context, *state.pendingGatePage, this);
        m_gate->show();
    } else if (!state.pendingGatePage && m_gate) {
        m_gate->hide();
        m_gate->deleteLater();
        m_gate = nullptr;
    }
}

MainLayout* RootWidget::ensureMain() {
    if (!m_main) {
        m_main = new MainLayout(m_context, m_pages, this);
        addWidget(m_main);
    }
    return m_main;
}

std::shared_ptr<AppContext> createContext(host::Host& host) {
    return std::make_shared<AppContext>(host, qtSystemAppearance());
}

}  // namespace korvela::shell
