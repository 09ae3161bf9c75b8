#include "FileScope.h"

#include <filesystem>

#include <QDir>
#include <QFileInfo>

namespace korvela::host {

namespace {

bool isBelow(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

// Where a path really leads: symbolic links resolved on the longest part that exists (a
// link that points nowhere yet leads to its target), the rest appended as written.
QString realPath(const QString& clean, int depth = 0) {
    if (depth > 16) return {};
    QString existing = clean;
    QStringList rest;
    while (true) {
        const QFileInfo info(existing);
        if (info.isSymLink() && !info.exists()) {
            // A dangling link: writing through it would create its target.
            QString target = info.symLinkTarget();
            if (target.isEmpty()) return {};
            QString joined = target;
            for (const QString& part : rest) joined += QLatin1Char('/') + part;
            return realPath(QDir::cleanPath(joined), depth + 1);
        }
        if (info.exists()) break;
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) return clean;
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty()) return {};
    for (const QString& part : rest) real += QLatin1Char('/') + part;
    return QDir::cleanPath(real);
}

bool within(const QString& path, const QStringList& folders, bool folderItself) {
    for (const QString& folder : folders) {
        if ((folderItself && path == folder) || isBelow(path, folder)) return true;
        // The folder as it really is (the configuration folder may itself be a link).
        const QString real = realPath(folder);
        if (!real.isEmpty() && ((folderItself && path == real) || isBelow(path, real))) return true;
    }
    return false;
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
    if (m_files.contains(clean)) return true;  // picked by the user, exactly this one
    // The text must lie inside the scope, and so must the file it really reaches: a link
    // inside the folder must not lead outside it.
    const QString real = realPath(clean);
    if (real.isEmpty()) return false;
    return (within(clean, m_folders, true) && within(real, m_folders, true)) ||
           (within(clean, m_below, false) && within(real, m_below, false));
}

void FileScope::keepOwnerOnly(const QString& folder) {
    const std::lock_guard lock(m_mutex);
    m_ownerOnly << normalizedAbsolutePath(folder);
}

bool FileScope::ownerOnly(const QString& path) const {
    const QString p = normalizedAbsolutePath(path);
    const std::lock_guard lock(m_mutex);
    for (const QString& folder : m_ownerOnly)
        if (p == folder || p.startsWith(folder + QLatin1Char('/'))) return true;
    return false;
}

void restrictToOwner(const QString& path, bool recursive) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(path.toStdString());
    const auto restrict = [&error](const fs::path& p) {
        const fs::file_status status = fs::symlink_status(p, error);
        if (error || fs::is_symlink(status)) return;
        fs::permissions(p,
                        fs::is_directory(status) ? fs::perms::owner_all
                                                 : fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
    };
    restrict(root);
    if (!recursive || !fs::is_directory(fs::symlink_status(root, error))) return;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        restrict(it->path());
}

}  // namespace korvela::host
