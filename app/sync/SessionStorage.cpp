/*
 * Keeps text values by key in one JSON file. The first read or change fills m_cache through
 * load(); later ones work on that cache, and each change has save() replace the file. A loaded
 * adapter does not look at the file again, so it misses what clearFile() or another adapter writes
 * and puts its own object back at its next change. Folder and write failures throw, except from
 * clearFile().
 */
#include "SessionStorage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace korvela::sync {

namespace {

constexpr QFileDevice::Permissions OWNER_FOLDER =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OWNER_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    // Applied on every call, since mkpath() also succeeds for a folder that already exists,
    // perhaps with wider rights.
    QFile::setPermissions(folder, OWNER_FOLDER);
}

// Written beside and renamed over, so a crash leaves the old or the new file whole.
void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // Narrowed while the file is still empty, before the session's tokens go in.
    file.setPermissions(OWNER_FILE);
    file.write(bytes);
    // commit() also fails when the write before it did, so this one check covers both and the old
    // file stays.
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    QFile::setPermissions(path, OWNER_FILE);
}

}  // namespace

FileStorageAdapter::FileStorageAdapter(std::string appDataDir)
    : m_folder(QDir(QString::fromStdString(appDataDir))
                   .filePath(QStringLiteral("session"))
                   .toStdString()),
      m_path(QDir(QString::fromStdString(m_folder))
                 .filePath(QStringLiteral("auth-session.json"))
                 .toStdString()) {}

void FileStorageAdapter::load() {
    if (m_cache) return;
    makeFolder(QString::fromStdString(m_folder));
    // Set before the file is opened, so a missing file or unusable text leaves an empty object
    // that callers can dereference. If makeFolder() throws, the cache stays unset and the next
    // call tries again.
    m_cache = Json::object();
    QFile file(QString::fromStdString(m_path));
    if (!file.open(QIODevice::ReadOnly)) return;
    const Json parsed = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (parsed.is_object()) m_cache = parsed;
}

// Needs load() to have run, since m_cache is dereferenced unchecked.
void FileStorageAdapter::save() {
    makeFolder(QString::fromStdString(m_folder));
    writeWhole(QString::fromStdString(m_path), QByteArray::fromStdString(m_cache->dump()));
}

std::optional<std::string> FileStorageAdapter::getItem(const std::string& key) {
    load();
    const auto it = m_cache->find(key);
    // A value that is not text reads as absent instead of throwing.
    if (it == m_cache->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void FileStorageAdapter::setItem(const std::string& key, const std::string& value) {
    load();
    (*m_cache)[key] = value;
    save();
}

void FileStorageAdapter::removeItem(const std::string& key) {
    load();
    // Erasing an absent key does nothing, yet the file is still written.
    m_cache->erase(key);
    save();
}

void FileStorageAdapter::clearFile(const std::string& appDataDir) {
    try {
        // Made only for its paths: the constructor touches no file, and without load() the old
        // content need not be readable.
        FileStorageAdapter adapter(appDataDir);
        makeFolder(QString::fromStdString(adapter.m_folder));
        writeWhole(QString::fromStdString(adapter.m_path), "{}");
    } catch (const std::exception&) {
        // Signing out goes on: the service has forgotten the session either way.
    }
}

}  // namespace korvela::sync
