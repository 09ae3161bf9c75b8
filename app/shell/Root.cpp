#include "Root.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "Host.h"
#include "Schema.h"
#include "SqlDatabase.h"
#include "StartupScreen.h"

namespace korvela::shell {

QWidget* createRoot(host::Host& host) {
    auto* screen = new StartupScreen(Palette::dark());
    auto* watcher = new QFutureWatcher<QString>(screen);
    host::CommandBridge* bridge = &host.bridge();
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, screen, [screen, watcher] {
        const QString error = watcher->result();
        if (!error.isEmpty()) {
            qWarning("database load failed: %s", qUtf8Printable(error));
            screen->showError(QStringLiteral("データベースを開けませんでした"), error);
        }
    });
    // The first database request opens and migrates the file; off the UI thread.
    watcher->setFuture(QtConcurrent::run([bridge]() -> QString {
        try {
            host::SqlDatabase db(*bridge);
            db.load(db::DB_URL);
            return {};
        } catch (const std::exception& e) {
            return QString::fromStdString(e.what());
        }
    }));
    return screen;
}

}  // namespace korvela::shell
