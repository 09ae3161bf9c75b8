/*
 * Registers two bridge commands that end or restart the process through the functions held in a
 * `ProcessControl`. With `system()` both end in a queued exit of the Qt event loop, and restart
 * first launches a second, detached instance.
 */
#include "ProcessService.h"

#include <QCoreApplication>
#include <QProcess>

#include "CommandBridge.h"
#include "HostError.h"
#include "Json.h"

namespace korvela::host {

namespace {

void quitEventLoop(int code) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no loop to end, so the process exits here.
    if (!app) std::exit(code);
    QMetaObject::invokeMethod(
        app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace

ProcessControl ProcessControl::system() {
    ProcessControl control;
    control.exit = quitEventLoop;
    control.restart = [] {
        // Launching comes before quitting: if it fails, the throw leaves the current instance
        // running.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
            throw HostError("failed to start the application again");
        quitEventLoop(0);
    };
    return control;
}

void registerProcessCommands(CommandBridge& bridge, ProcessControl control) {
    bridge.registerCommand("plugin:process|exit", [exit = control.exit](const Json& args) -> Json {
        int code = 0;
        // `{"code": 3}` exits with 3; a missing code or a text such as `"3"` exits with 0.
        if (auto it = args.find("code"); it != args.end() && it->is_number_integer())
            code = it->get<int>();
        exit(code);
        return nullptr;
    });
    bridge.registerCommand("plugin:process|restart",
                           [restart = control.restart](const Json&) -> Json {
                               restart();
                               return nullptr;
                           });
}

}  // namespace korvela::host
