#include "Host.h"

#include <QApplication>
#include <QIcon>
#include <QMainWindow>

#include <cstdio>

#include "DialogService.h"
#include "FileService.h"
#include "ProductIdentity.h"
#include "SqlService.h"

namespace korvela::host {

Host::Host(HostOptions options)
    : m_options(std::move(options)),
      m_sql(std::make_unique<SqlService>(m_options.paths.config.toStdString(),
                                         m_options.migrations)) {
    const HostPaths& p = m_options.paths;
    for (const QString& folder : {p.config, p.data, p.localData, p.cache, p.log})
        m_scope.allowFolder(folder);
    m_scope.allowBelow(p.resource);

    if (!m_options.dialogs) m_options.dialogs = std::make_shared<QtDialogs>();
    if (!m_options.process.exit || !m_options.process.restart)
        m_options.process = ProcessControl::system();

    // In this order: process, dialog, file, SQL; then the application's own command.
    registerProcessCommands(m_bridge, m_options.process);
    registerDialogCommands(m_bridge, m_options.dialogs, m_scope);
    registerFileCommands(m_bridge, m_scope);
    registerPathCommands(m_bridge, m_options.paths);
    m_sql->registerCommands(m_bridge);
}

Host::~Host() = default;

int run(int argc, char** argv, const HostSetup& setup) {
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(PRODUCT_NAME));
        QApplication::setApplicationDisplayName(QString::fromUtf8(PRODUCT_NAME));
        QApplication::setApplicationVersion(QString::fromUtf8(PRODUCT_VERSION));
        QApplication::setOrganizationName(QString::fromUtf8(PRODUCT_AUTHOR));
        QApplication::setDesktopFileName(QString::fromUtf8(APP_IDENTIFIER));

        HostOptions options;
        options.paths = HostPaths::platformDefault();
        options.migrations = setup.migrations;
        Host host(std::move(options));

        QMainWindow window;
        window.setObjectName(QString::fromUtf8(WINDOW_LABEL));
        window.setWindowTitle(QString::fromUtf8(WINDOW_TITLE));
        window.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
        window.setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
        if (setup.createContent) window.setCentralWidget(setup.createContent(host));
        window.show();
        window.raise();
        window.activateWindow();
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running KORVELA Finance: %s\n", e.what());
        return 1;
    }
}

}  // namespace korvela::host
