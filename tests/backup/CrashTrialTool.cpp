// Runs one backup step on the application folder `root`, for the crash trials, which kill it
// with SIGKILL at random moments:
//   seed <prefix> <count>   replaces the products with <count> named <prefix>-<n>
//   backup <times>          makes database backups one after another
//   restore <file>          puts <file> in place of the live database
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "Backups.h"
#include "Database.h"
#include "DialogService.h"
#include "FileModule.h"
#include "Host.h"
#include "Schema.h"

using namespace korvela;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <root> seed|backup|restore <arg> [count]\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    host::HostOptions options;
    options.paths = host::HostPaths::under(root, root);
    options.migrations[db::DB_URL] = db::schemaMigrations();
    options.dialogs = std::make_shared<host::ScriptedDialogs>();
    options.process.exit = [](int) {};
    options.process.restart = [] {};
    host::Host host(std::move(options));
    db::Db db(host.bridge());
    host::FileModule files(host.bridge());
    const std::string command = argv[2];
    try {
        if (command == "seed" && argc >= 5) {
            const std::string prefix = argv[3];
            const int count = std::stoi(argv[4]);
            db.writeTransaction([&] {
                db.exec("DELETE FROM products");
                for (int i = 0; i < count; ++i)
                    db.exec("INSERT INTO products (id, name, memo) VALUES (?, ?, ?)",
                            Json::array({db.newRecordId(), prefix + "-" + std::to_string(i),
                                         std::string(2000, 'm')}));
            });
        } else if (command == "backup") {
            for (int i = 0, n = std::stoi(argv[3]); i < n; ++i) backup::createDbBackup(db, files);
        } else if (command == "restore") {
            backup::restoreDbBackup(db, files, argv[3]);
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[2]);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", argv[2], e.what());
        return 1;
    }
    std::printf("%s\n", db.getDbFilePath().c_str());
    return 0;
}
