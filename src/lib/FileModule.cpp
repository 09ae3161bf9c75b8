/*
 * Turns typed calls into named commands with JSON arguments, sends them over the bridge and
 * converts the JSON replies back into C++ values. The only state is the bridge reference, so the
 * bridge must outlive the object. Text reads and writes go through the byte versions, and saving
 * under a chosen name joins a dialog with a byte write. Nothing is caught here: an exception from
 * the bridge or from a JSON conversion reaches the caller.
 */
#include "FileModule.h"

#include "CommandBridge.h"
#include "FileService.h"
#include "Json.h"

namespace korvela::host {

namespace {

Json filterJson(const DialogFilter& filter) {
    // The extra braces matter: they make a list holding one filter object, not a bare object.
    return Json::array({{{"name", filter.name}, {"extensions", filter.extensions}}});
}

}  // namespace

std::string FileModule::joinPath(const std::vector<std::string>& parts) const {
    return m_bridge.invoke("plugin:path|join", {{"paths", parts}}).get<std::string>();
}

std::string FileModule::resolveConfigDir() const {
    // The directory travels as its number, here 13 for AppConfig.
    return m_bridge
        .invoke("plugin:path|resolve_directory",
                {{"directory", static_cast<int>(BaseDirectory::AppConfig)}})
        .get<std::string>();
}

std::string FileModule::resourcePath(const std::string& relative) const {
    return m_bridge
        .invoke("plugin:path|resolve_directory",
                {{"directory", static_cast<int>(BaseDirectory::Resource)}, {"path", relative}})
        .get<std::string>();
}

void FileModule::writeFileBytes(const std::string& path, const QByteArray& bytes) const {
    m_bridge.invoke("plugin:fs|write_file",
                    {{"path", path},
                     {"data", Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))},
                     {"options", Json::object()}});
}

void FileModule::writeFileText(const std::string& path, const std::string& text) const {
    // The bytes go out as they are, with no conversion of encoding or line ends.
    writeFileBytes(path, QByteArray::fromStdString(text));
}

QByteArray FileModule::readFileBytes(const std::string& path) const {
    const Json result = m_bridge.invoke("plugin:fs|read_file", {{"path", path}});
    // Throws when the reply is not a binary value. The reference points into `result`, so the
    // bytes are copied into the returned array before `result` goes away.
    const auto& bin = result.get_binary();
    return QByteArray(reinterpret_cast<const char*>(bin.data()),
                      static_cast<qsizetype>(bin.size()));
}

std::string FileModule::readFileText(const std::string& path) const {
    return readFileBytes(path).toStdString();
}

void FileModule::copyFileTo(const std::string& from, const std::string& to) const {
    m_bridge.invoke("plugin:fs|copy_file", {{"fromPath", from}, {"toPath", to}});
}

StoredPicture FileModule::importPicture(const std::string& from, const std::string& target,
                                        bool pdf) const {
    const Json result = m_bridge.invoke("plugin:fs|import_picture",
                                        {{"path", from}, {"target", target}, {"pdf", pdf}});
    // A key absent from the reply becomes empty text or 0, so a reply without "refused" reads as a
    // stored picture.
    return {result.value("path", std::string()), result.value("refused", std::string()),
            result.value("size", std::int64_t{0})};
}

void FileModule::makeDir(const std::string& path, bool recursive) const {
    m_bridge.invoke("plugin:fs|mkdir", {{"path", path}, {"recursive", recursive}});
}

void FileModule::removeFile(const std::string& path) const {
    m_bridge.invoke("plugin:fs|remove", {{"path", path}});
}

FileInfo FileModule::fileStat(const std::string& path) const {
    const Json info = m_bridge.invoke("plugin:fs|stat", {{"path", path}});
    // An absent "mtime" becomes 0, which reads as the epoch itself, and an absent "isFile" counts
    // as not a file.
    return FileInfo{info.value("size", std::int64_t{0}), info.value("mtime", std::int64_t{0}),
                    info.value("isFile", false)};
}

std::vector<DirEntry> FileModule::readDir(const std::string& path) const {
    std::vector<DirEntry> entries;
    // A symbolic link is listed with isFile false even when the host marks it as a file, so
    // callers that keep only files pass over links.
    for (const Json& entry : m_bridge.invoke("plugin:fs|read_dir", {{"path", path}}))
        entries.push_back({entry.value("name", std::string()),
                           entry.value("isFile", false) && !entry.value("isSymlink", false)});
    return entries;
}

std::optional<std::string> FileModule::pickFile(const DialogFilter& filter,
                                                const std::string& startPath) const {
    Json options = {{"multiple", false}, {"filters", filterJson(filter)}};
    // The key is left out, not sent empty, when the caller gives no start path.
    if (!startPath.empty()) options["defaultPath"] = startPath;
    const Json chosen = m_bridge.invoke("plugin:dialog|open", {{"options", options}});
    // Anything but a single path counts as a cancel.
    if (!chosen.is_string()) return std::nullopt;
    return chosen.get<std::string>();
}

std::optional<std::string> FileModule::saveFileAs(const std::string& defaultPath,
                                                  const DialogFilter& filter,
                                                  const QByteArray& bytes) const {
    const Json chosen = m_bridge.invoke(
        "plugin:dialog|save",
        {{"options", {{"defaultPath", defaultPath}, {"filters", filterJson(filter)}}}});
    if (!chosen.is_string()) return std::nullopt;
    // The dialog adds the chosen file to the file scope, which lets this write reach a place
    // outside the application's folders. If the write throws, no path is returned.
    writeFileBytes(chosen.get<std::string>(), bytes);
    return chosen.get<std::string>();
}

bool FileModule::confirmAction(const std::string& message) const {
    const Json answer = m_bridge.invoke("plugin:dialog|message", {{"message", message},
                                                                  {"kind", "warning"},
                                                                  {"okLabel", "OK"},
                                                                  {"cancelLabel", "キャンセル"}});
    // Only a JSON true counts as consent; null or a number gives false.
    return answer.is_boolean() && answer.get<bool>();
}

int FileModule::chooseAction(const std::string& message, const std::string& ok,
                             const std::string& other, const std::string& cancel) const {
    const Json answer = m_bridge.invoke("plugin:dialog|choose", {{"message", message},
                                                                 {"kind", "warning"},
                                                                 {"okLabel", ok},
                                                                 {"otherLabel", other},
                                                                 {"cancelLabel", cancel}});
    // An integer is passed on unchecked, so 1 stays 1; a reply of any other type, such as null,
    // becomes -1, the same as cancel.
    return answer.is_number_integer() ? answer.get<int>() : -1;
}

void FileModule::relaunchApp() const {
    m_bridge.invoke("plugin:process|restart");
}

}  // namespace korvela::host
