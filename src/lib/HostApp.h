#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"
#include "Migrations.h"

class QCoreApplication;
class QMainWindow;

namespace korvela::host {

class Host;

// What the executable puts into the host: the schema migrations and the window's content.
struct HostSetup {
    std::map<std::string, std::vector<Migration>> migrations;
    // The application's rules for a stored row (see HostOptions).
    std::function<std::optional<std::string>(const std::string& table, const Json& row)> rowJudge;
    // Fills the window. What it returns is destroyed after the window, so whatever it owns
    // (the application context) outlives every widget that refers to it.
    std::function<std::shared_ptr<void>(Host& host, QMainWindow& window)> createContent;
};

// Qt's own texts (file dialogs, context menus) in Japanese; false when none are installed.
bool installQtTranslations(QCoreApplication& app);

// The process's run routine: options, services, window, event loop. Returns the exit code.
int run(int argc, char** argv, const HostSetup& setup);

}  // namespace korvela::host
