#include "Host.h"

#include "DialogService.h"
#include "FileService.h"
#include "SqlService.h"

namespace korvela::host {

Host::Host(HostOptions options)
    : m_options(std::move(options)),
      m_sql(std::make_unique<SqlService>(m_options.paths.config.toStdString(), m_options.migrations,
                                         m_options.rowJudge)) {
    const HostPaths& p = m_options.paths;
    for (const QString& folder : {p.config, p.data, p.localData, p.cache, p.log})
        m_scope.allowFolder(folder);
    m_scope.keepOwnerOnly(p.config);
    m_scope.allowBelow(p.resource);

    // Without a window there is nobody to ask: every dialog is cancelled.
    if (!m_options.dialogs) m_options.dialogs = std::make_shared<ScriptedDialogs>();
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

}  // namespace korvela::host
