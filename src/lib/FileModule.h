#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace korvela::host {

class CommandBridge;

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileInfo {
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;  // since the epoch
    bool isFile = false;
};

// A picture (or receipt) taken into the application folder: where it was stored, or why
// it was refused ("notFile", "tooLarge" with the file's size, "tooManyPixels",
// "notPicture", "broken").
struct StoredPicture {
    std::string path;
    std::string refused;
    std::int64_t size = 0;
};

struct DirEntry {
    std::string name;
    bool isFile = false;
};

// The application's file, dialog, path and relaunch operations, each one host command.
// Paths are UTF-8 texts.
class FileModule {
public:
    explicit FileModule(CommandBridge& bridge) : m_bridge(bridge) {}

    std::string joinPath(const std::vector<std::string>& parts) const;
    std::string resolveConfigDir() const;
    std::string resourcePath(const std::string& relative) const;

    void writeFileBytes(const std::string& path, const QByteArray& bytes) const;
    void writeFileText(const std::string& path, const std::string& text) const;
    QByteArray readFileBytes(const std::string& path) const;
    std::string readFileText(const std::string& path) const;
    void copyFileTo(const std::string& from, const std::string& to) const;
    // Checks the picture at `from` and stores it as `target` + the extension of its real
    // format; `pdf` also takes a whole PDF. Slow on a large file: not for the UI thread.
    StoredPicture importPicture(const std::string& from, const std::string& target, bool pdf) const;
    void makeDir(const std::string& path, bool recursive = true) const;
    void removeFile(const std::string& path) const;
    FileInfo fileStat(const std::string& path) const;
    std::vector<DirEntry> readDir(const std::string& path) const;

    // The chosen file, or nothing when the user cancels; the picker opens at `startPath` (a
    // folder or a file) when one is given.
    std::optional<std::string> pickFile(const DialogFilter& filter,
                                        const std::string& startPath = {}) const;
    // The place the user chose, once the bytes are written there; nothing when cancelled.
    std::optional<std::string> saveFileAs(const std::string& defaultPath,
                                          const DialogFilter& filter,
                                          const QByteArray& bytes) const;
    bool confirmAction(const std::string& message) const;
    // 0 for `ok`, 1 for `other`, -1 for `cancel`.
    int chooseAction(const std::string& message, const std::string& ok, const std::string& other,
                     const std::string& cancel) const;
    void relaunchApp() const;

private:
    CommandBridge& m_bridge;
};

}  // namespace korvela::host
