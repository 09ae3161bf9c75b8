#include <QMainWindow>

#include <cstdio>

#include "AppContext.h"
#include "HostApp.h"
#include "Root.h"
#include "Schema.h"
#include "Screens.h"

// The composition root: the context is owned here and outlives the window's widgets.
int main(int argc, char** argv) {
    korvela::host::HostSetup setup;
    setup.migrations[korvela::db::DB_URL] = korvela::db::schemaMigrations();
    setup.createContent = [](korvela::host::Host& host,
                             QMainWindow& window) -> std::shared_ptr<void> {
        auto context = korvela::shell::createContext(host);
        auto* root = new korvela::shell::RootWidget(*context);
        korvela::screens::installScreens(*root);
        window.setCentralWidget(root);
        // The start benchmark waits for this line: the first moment the books are drawn.
        if (qEnvironmentVariableIsSet("KORVELA_REPORT_STARTUP")) {
            auto* data = &context->data;
            QObject::connect(data, &korvela::shell::DataStore::changed, &window,
                             [data, &window, reported = false]() mutable {
                                 if (reported || !data->loaded()) return;
                                 reported = true;
                                 window.repaint();
                                 std::fprintf(stderr, "korvela: books on screen\n");
                                 std::fflush(stderr);
                             });
        }
        root->start();
        return context;
    };
    return korvela::host::run(argc, argv, setup);
}
