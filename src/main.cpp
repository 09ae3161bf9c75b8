#include "Host.h"
#include "Root.h"
#include "Schema.h"
#include "Screens.h"

int main(int argc, char** argv) {
    korvela::host::HostSetup setup;
    setup.migrations[korvela::db::DB_URL] = korvela::db::schemaMigrations();
    setup.createContent = [](korvela::host::Host& host) -> QWidget* {
        korvela::shell::RootWidget* root = korvela::shell::createRoot(host);
        korvela::screens::installScreens(*root);
        root->start();
        return root;
    };
    return korvela::host::run(argc, argv, setup);
}
