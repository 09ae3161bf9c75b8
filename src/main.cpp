#include "Host.h"
#include "Root.h"
#include "Schema.h"

int main(int argc, char** argv) {
    korvela::host::HostSetup setup;
    setup.migrations[korvela::db::DB_URL] = korvela::db::schemaMigrations();
    setup.createContent = &korvela::shell::createRoot;
    return korvela::host::run(argc, argv, setup);
}
