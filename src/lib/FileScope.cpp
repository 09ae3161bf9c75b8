#include "FileScope.h"

#include <QDir>

namespace korvela::host {

namespace {

bool isBelow(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

}  // namespace

QString normalizedAbsolutePath(const QString& path) {
    const QString native = QDir::fromNativeSeparators(path);
    if (native.isEmpty() || QDir::isRelativePath(native)) return {};
    return QDir::cleanPath(native);
}

void FileScope::allowFolder(const QString& folder) {
    const QString clean = normalizedAbsolutePath(folder);
    if (clean.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    m_folders.append(clean);
}

void FileScope::allowBelow(const QString& folder) {
    const QString clean = normalizedAbsolutePath(folder);
    if (clean.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    m_below.append(clean);
}

void FileScope::allowFile(const QString& file) {
    const QString clean = normalizedAbsolutePath(file);
    if (clean.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    m_files.insert(clean);
}

bool FileScope::allows(const QString& path) const {
    const QString clean = normalizedAbsolutePath(path);
    if (clean.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    if (m_files.contains(clean)) return true;
    for (const QString& folder : m_folders) {
        if (clean == folder || isBelow(clean, folder)) return true;
    }
    for (const QString& folder : m_below) {
        if (isBelow(clean, folder)) return true;
    }
    return false;
}

}  // namespace korvela::host
