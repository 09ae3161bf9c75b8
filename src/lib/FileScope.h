#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

namespace korvela::host {

// Where the file commands may reach: whole folders, and single files the user picked in
// a dialog during this run.
class FileScope {
public:
    // A folder, itself and everything below it.
    void allowFolder(const QString& folder);
    // Everything below a folder, not the folder itself.
    void allowBelow(const QString& folder);
    void allowFile(const QString& file);

    bool allows(const QString& path) const;

    // Files and folders the commands make below `folder` are the owner's alone (0600 and
    // 0700): the books and everything beside them.
    void keepOwnerOnly(const QString& folder);
    bool ownerOnly(const QString& path) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_folders;
    QStringList m_below;
    QSet<QString> m_files;
    QStringList m_ownerOnly;
};

// Makes `path` the owner's alone: 0700 for a folder, 0600 for a file; with `recursive`,
// everything below a folder too. Links are left alone. No effect where the platform has no
// such modes.
void restrictToOwner(const QString& path, bool recursive = false);

// Absolute, with "." and ".." segments and repeated separators resolved; empty when the
// path is relative.
QString normalizedAbsolutePath(const QString& path);

}  // namespace korvela::host
