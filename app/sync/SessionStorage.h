#pragma once

#include <optional>
#include <string>

#include "Json.h"

// The cloud client's session kept in one file that only the current user can read.
namespace korvela::sync {

// Text values by key in "<appDataDir>/session/auth-session.json". The file is read once,
// on first use; a missing or unreadable file or text that is not JSON reads as empty.
// Every change writes the whole object back at once. The folder is 0700, the file 0600.
class FileStorageAdapter {
public:
    explicit FileStorageAdapter(std::string appDataDir);

    std::optional<std::string> getItem(const std::string& key);
    void setItem(const std::string& key, const std::string& value);
    void removeItem(const std::string& key);

    const std::string& path() const { return m_path; }
    // Overwrites the file with "{}" (signing out); failures are ignored.
    static void clearFile(const std::string& appDataDir);

private:
    void load();
    void save();

    std::string m_folder;
    std::string m_path;
    std::optional<Json> m_cache;
};

}  // namespace korvela::sync
