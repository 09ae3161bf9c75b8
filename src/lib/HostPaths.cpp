/*
 * Works out the folders for settings, data, cache, logs and resources, either from the platform's
 * conventions or below one given root. It joins path strings and tests whether a resource folder
 * exists; it creates nothing, so a folder must be made before it is written to. The default set
 * finds its resources from the place of the running executable, so a QCoreApplication must exist
 * before it is asked for.
 */
#include "HostPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "ProductIdentity.h"

namespace korvela::host {

namespace {

QString appFolder(QStandardPaths::StandardLocation base) {
    // GenericConfigLocation etc. are the platform's roots without an application suffix:
    // ~/.config, ~/Library/Application Support, %APPDATA% …
    return QDir(QStandardPaths::writableLocation(base)).filePath(QLatin1String(APP_IDENTIFIER));
}

}  // namespace

HostPaths HostPaths::platformDefault() {
    HostPaths paths;
#if defined(Q_OS_MACOS)
    paths.config = appFolder(QStandardPaths::GenericDataLocation);  // Application Support
    paths.data = paths.config;
    paths.localData = paths.config;
    paths.cache = appFolder(QStandardPaths::GenericCacheLocation);
    paths.log = QDir(QDir::homePath())
                    .filePath(QStringLiteral("Library/Logs/") + QLatin1String(APP_IDENTIFIER));
#elif defined(Q_OS_WIN)
    // Qt's GenericConfigLocation is the local profile on Windows, so the roaming one is read from
    // the environment.
    paths.config = QDir(qEnvironmentVariable("APPDATA")).filePath(QLatin1String(APP_IDENTIFIER));
    paths.data = paths.config;
    paths.localData = appFolder(QStandardPaths::GenericDataLocation);  // Local
    // Cache and local data are one folder here, with the logs inside it: emptying the cache folder
    // as a whole would delete all three.
    paths.cache = paths.localData;
    paths.log = QDir(paths.localData).filePath(QStringLiteral("logs"));
#else
    paths.config = appFolder(QStandardPaths::GenericConfigLocation);
    paths.data = appFolder(QStandardPaths::GenericDataLocation);
    paths.localData = paths.data;
    paths.cache = appFolder(QStandardPaths::GenericCacheLocation);
    paths.log = QDir(paths.data).filePath(QStringLiteral("logs"));
#endif
    paths.resource = executableResourceDir();
    return paths;
}

HostPaths HostPaths::under(const QString& root, const QString& resource) {
    const QDir dir(root);
    HostPaths paths;
    paths.config = dir.filePath(QStringLiteral("config"));
    paths.data = dir.filePath(QStringLiteral("data"));
    paths.localData = dir.filePath(QStringLiteral("local-data"));
    paths.cache = dir.filePath(QStringLiteral("cache"));
    paths.log = dir.filePath(QStringLiteral("log"));
    paths.resource = resource;
    return paths;
}

QString executableResourceDir() {
    const QString exeDir = QCoreApplication::applicationDirPath();
#if defined(Q_OS_MACOS)
    const QDir resources(QDir(exeDir).filePath(QStringLiteral("../Resources")));
    if (resources.exists()) return QDir::cleanPath(resources.absolutePath());
#elif !defined(Q_OS_WIN)
    // Installed: <prefix>/bin beside <prefix>/share/korvela-finance. The build tree keeps
    // everything beside the executable.
    const QDir installed(QDir(exeDir).filePath(QStringLiteral("../share/korvela-finance")));
    // cleanPath resolves the "..": /opt/x/bin/../share/y becomes /opt/x/share/y. Without such a
    // folder, the executable's own is the answer.
    if (installed.exists()) return QDir::cleanPath(installed.absolutePath());
#endif
    return exeDir;
}

}  // namespace korvela::host
