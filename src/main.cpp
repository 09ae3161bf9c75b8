#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

#include "AppContext.h"
#include "DataStore.h"
#include "HostApp.h"
#include "RecordGate.h"
#include "Root.h"
#include "Schema.h"
#include "Screens.h"

namespace {

// Says on standard error when the dashboard is first painted after the books are loaded.
class StartMark : public QObject {
public:
    StartMark(QWidget& root, korvela::shell::DataStore& data) : QObject(&root), m_root(root) {
        // The main layout comes after the start-up screen: look for the page until it is there.
        m_look.setInterval(5);
        connect(&m_look, &QTimer::timeout, this, [this, &data] {
            QWidget* page = m_root.findChild<QWidget*>(QStringLiteral("dashboardPage"));
            if (!data.loaded() || !page) return;
            m_look.stop();
            m_watched = page;
            page->installEventFilter(this);
            page->update();
        });
        m_look.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_watched && event->type() == QEvent::Paint) {
            m_watched->removeEventFilter(this);
            // After the paint has been flushed to the screen.
            QTimer::singleShot(0, this, [] {
                std::fprintf(stderr, "korvela: dashboard painted\n");
                std::fflush(stderr);
            });
        }
        return false;
    }

private:
    QWidget& m_root;
    QWidget* m_watched = nullptr;
    QTimer m_look;
};

}  // namespace

// The composition root: the context is owned here and outlives the window's widgets.
int main(int argc, char** argv) {
    korvela::host::HostSetup setup;
    setup.migrations[korvela::db::DB_URL] = korvela::db::schemaMigrations();
    setup.rowJudge = [](const std::string& table, const korvela::Json& row) {
        return korvela::db::recordProblem(table, row);
    };
    setup.createContent = [](korvela::host::Host& host,
                             QMainWindow& window) -> std::shared_ptr<void> {
        auto context = korvela::shell::createContext(host);
        // The books are read while the window is made: the load is most of the start.
        context->data.refresh();
        auto* root = new korvela::shell::RootWidget(*context);
        korvela::screens::installScreens(*root);
        window.setCentralWidget(root);
        // The start benchmark waits for this line: the dashboard painted with the books'
        // figures, the moment the owner sees them.
        if (qEnvironmentVariableIsSet("KORVELA_REPORT_STARTUP"))
            new StartMark(*root, context->data);
        root->start();
        return context;
    };
    return korvela::host::run(argc, argv, setup);
}
