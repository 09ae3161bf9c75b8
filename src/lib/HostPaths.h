#pragma once

#include <QString>

namespace korvela::host {

// The folders the host resolves for the application. Tests point them at a temporary
// folder with under().
struct HostPaths {
    QString config;
    QString data;
    QString localData;
    QString cache;
    QString log;
    QString resource;

    // The platform's folders for APP_IDENTIFIER, and the executable's resource folder.
    static HostPaths platformDefault();
    // Every application folder below `root`; resources in `resource`.
    static HostPaths under(const QString& root, const QString& resource);
};

// The resource folder of the running executable: beside it, or Contents/Resources in a
// macOS bundle.
QString executableResourceDir();

}  // namespace korvela::host
