/*
 * Registers the file commands and the path commands on the bridge. File handlers first pass each
 * path argument through the scope check, then work on the normalized path it returns, and report
 * failures as `HostError` with the action, path and reason. Writes and copies share one helper
 * that replaces the target by a rename, and what they create in an owner-only folder gets its
 * restricted mode afterwards. The path commands only build text and do not ask the scope, since a
 * path is checked when a file command uses it.
 */
#include "FileService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "CommandBridge.h"
#include "FileScope.h"
#include "HostError.h"
#include "Pictures.h"
#include "RegularFile.h"

namespace korvela::host {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The path argument `key` of `command`, refused unless the scope allows it.
QString scopedPath(const FileScope& scope, const Json& args, std::string_view command,
                   const char* key) {
    // The scope normalizes the text the same way before judging it, so the returned path is the
    // one that was checked: "/a/b/../c" is judged and used as "/a/c". A relative path normalizes
    // to empty and is refused.
    const std::string& raw = requireString(args, command, key);
    const QString path = q(raw);
    if (!scope.allows(path)) throw HostError("forbidden path: " + raw);
    return normalizedAbsolutePath(path);
}

// Never returns, so callers go on below without an else branch.
[[noreturn]] void fail(const char* what, const QString& path, const QString& reason) {
    throw HostError(std::string("failed to ") + what + " at path: " + path.toStdString() +
                    " with error: " + reason.toStdString());
}

QByteArray readAll(const QString& path) {
    // A FIFO or a device named like a file would block the read for good.
    if (fileKindOf(path) == FileKind::Other)
        fail("open file", path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("open file", path, file.errorString());
    return file.readAll();
}

// Writes through a temporary file and a rename, so a reader never sees half a file and a
// failed write leaves the old one in place. Missing folders are not created.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    // The folder is checked first to give a missing one a plain reason.
    if (!QFileInfo(path).absoluteDir().exists())
        fail("write file", path, QStringLiteral("No such file or directory"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail("write file", path, file.errorString());
    // `commit` does the rename and is skipped after a short write. Without a commit, `QSaveFile`
    // discards its temporary file when it goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit())
        fail("write file", path, file.errorString());
}

// Takes a binary value or a list of numbers, so callers limited to plain JSON can send bytes too.
QByteArray bytesArgument(const Json& args, std::string_view command) {
    auto it = args.find("data");
    if (it == args.end()) throwInvalidArgs(command, "data", "command needs bytes");
    if (it->is_binary()) {
        const auto& bin = it->get_binary();
        return QByteArray(reinterpret_cast<const char*>(bin.data()),
                          static_cast<qsizetype>(bin.size()));
    }
    if (it->is_array()) {
        QByteArray bytes;
        bytes.reserve(static_cast<qsizetype>(it->size()));
        for (const Json& b : *it) {
            // The type test comes first, so -1, held as a signed number, is refused before the
            // conversion to unsigned. 255 passes and 256 does not.
            if (!b.is_number_unsigned() || b.get<unsigned>() > 255)
                throwInvalidArgs(command, "data", "expected a list of bytes");
            bytes.append(static_cast<char>(b.get<unsigned>()));
        }
        return bytes;
    }
    throwInvalidArgs(command, "data", "expected bytes");
}

Json binaryOf(const QByteArray& bytes) {
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

void registerFileCommands(CommandBridge& bridge, const FileScope& scope) {
    // The handlers keep this pointer, so the scope must outlive them. It is const: file commands
    // can ask the scope but not widen it.
    const FileScope* s = &scope;

    bridge.registerCommand("plugin:fs|exists", [s](const Json& args) -> Json {
        // A path outside the scope throws instead of answering false. A link whose target is gone
        // counts as not existing.
        return QFileInfo::exists(scopedPath(*s, args, "plugin:fs|exists", "path"));
    });

    bridge.registerCommand("plugin:fs|mkdir", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|mkdir";
        const QString path = scopedPath(*s, args, cmd, "path");
        const bool recursive = optionalBool(args, cmd, "recursive", false);
        // `mkpath` also succeeds when the folder is already there, while `mkdir` fails on it.
        // "File exists" below thus means a repeated plain call or something else in the way.
        const bool ok = recursive ? QDir().mkpath(path) : QDir().mkdir(path);
        if (!ok) {
            fail("create directory", path,
                 QFileInfo::exists(path) ? QStringLiteral("File exists")
                                         : QStringLiteral("No such file or directory"));
        }
        if (s->ownerOnly(path)) restrictToOwner(path);
        return nullptr;
    });

    bridge.registerCommand("plugin:fs|read_dir", [s](const Json& args) -> Json {
        const QString path = scopedPath(*s, args, "plugin:fs|read_dir", "path");
        const QDir dir(path);
        // Without this test a missing folder would look like an empty one, since the listing is
        // empty for both.
        if (!dir.exists())
            fail("read directory", path, QStringLiteral("No such file or directory"));
        Json entries = Json::array();
        // Hidden entries are included. For a link, "isDirectory" and "isFile" describe its target,
        // so a caller that must tell links apart has to read "isSymlink" as well.
        for (const QFileInfo& info : dir.entryInfoList(
                 QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            entries.push_back({{"name", info.fileName().toStdString()},
                               {"isDirectory", info.isDir()},
                               {"isFile", info.isFile()},
                               {"isSymlink", info.isSymLink()}});
        }
        return entries;
    });

    bridge.registerCommand("plugin:fs|read_file", [s](const Json& args) -> Json {
        return binaryOf(readAll(scopedPath(*s, args, "plugin:fs|read_file", "path")));
    });

    bridge.registerCommand("plugin:fs|read_text_file", [s](const Json& args) -> Json {
        // The bytes go out as they stand; nothing here checks that they are valid UTF-8.
        return readAll(scopedPath(*s, args, "plugin:fs|read_text_file", "path")).toStdString();
    });

    bridge.registerCommand("plugin:fs|write_file", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|write_file";
        const QString path = scopedPath(*s, args, cmd, "path");
        // The data argument is converted before the file is opened, so malformed data leaves the
        // existing file untouched.
        writeAtomically(path, bytesArgument(args, cmd));
        // Runs after the commit, because before it there may be nothing at `path` to restrict.
        if (s->ownerOnly(path)) restrictToOwner(path);
        return nullptr;
    });

    // Known to the service but not granted to the window.
    bridge.registerCommand("plugin:fs|write_text_file", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|write_text_file";
        const QString path = scopedPath(*s, args, cmd, "path");
        writeAtomically(path, QByteArray::fromStdString(requireString(args, cmd, "data")));
        if (s->ownerOnly(path)) restrictToOwner(path);
        return nullptr;
    });

    bridge.registerCommand("plugin:fs|copy_file", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|copy_file";
        const QString from = scopedPath(*s, args, cmd, "fromPath");
        const QString to = scopedPath(*s, args, cmd, "toPath");
        // The source is read whole before the target is opened, so copying a file onto itself
        // keeps its contents. It also means the file has to fit in memory.
        writeAtomically(to, readAll(from));
        if (s->ownerOnly(to)) restrictToOwner(to);
        return nullptr;
    });

    // A picture (or, with "pdf", a receipt) the user attached, checked and stored by
    // `target` + the extension of its real format: {"path"} or {"refused", "size"}.
    bridge.registerCommand("plugin:fs|import_picture", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|import_picture";
        const QString from = scopedPath(*s, args, cmd, "path");
        const QString target = scopedPath(*s, args, cmd, "target");
        if (!QFileInfo(target).absoluteDir().exists())
            fail("write file", target, QStringLiteral("No such file or directory"));
        const PictureImport result = importPicture(from, target, optionalBool(args, cmd, "pdf", false));
        // A refused picture is an ordinary reply, so the caller can tell the user why. A forbidden
        // path or a missing target folder throws instead.
        if (!result.refused.isEmpty())
            return Json{{"refused", result.refused.toStdString()}, {"size", result.size}};
        return Json{{"path", result.storedPath.toStdString()}};
    });

    bridge.registerCommand("plugin:fs|remove", [s](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:fs|remove";
        const QString path = scopedPath(*s, args, cmd, "path");
        const QFileInfo info(path);
        // `exists` follows links and is false for a dangling one; the second test lets such a link
        // still be removed.
        if (!info.exists() && !info.isSymLink())
            fail("remove", path, QStringLiteral("No such file or directory"));
        bool ok = false;
        // A link to a folder also reports `isDir`, so it is sent to the plain remove below, which
        // deletes the link and leaves the folder's contents alone. Without "recursive", `rmdir`
        // takes only an empty folder.
        if (info.isDir() && !info.isSymLink()) {
            ok = optionalBool(args, cmd, "recursive", false) ? QDir(path).removeRecursively()
                                                             : QDir().rmdir(path);
        } else {
            ok = QFile::remove(path);
        }
        if (!ok) fail("remove", path, QStringLiteral("the entry could not be removed"));
        return nullptr;
    });

    bridge.registerCommand("plugin:fs|stat", [s](const Json& args) -> Json {
        const QString path = scopedPath(*s, args, "plugin:fs|stat", "path");
        const QFileInfo info(path);
        if (!info.exists()) fail("get stat", path, QStringLiteral("No such file or directory"));
        // A folder reports size 0. For a link, size and time are those of its target.
        return Json{{"size", info.isFile() ? info.size() : 0},
                    {"isFile", info.isFile()},
                    {"isDirectory", info.isDir()},
                    {"isSymlink", info.isSymLink()},
                    {"mtime", info.lastModified().toMSecsSinceEpoch()}};
    });
}

void registerPathCommands(CommandBridge& bridge, const HostPaths& paths) {
    // Joins text only: ["/a", "b"] gives "/a/b" and ["/a", "/b", "c"] gives "/b/c". Segments such
    // as ".." stay as written.
    bridge.registerCommand("plugin:path|join", [](const Json& args) -> Json {
        const Json& parts = requireArray(args, "plugin:path|join", "paths");
        QString joined;
        for (const Json& part : parts) {
            if (!part.is_string()) throwInvalidArgs("plugin:path|join", "paths", "expected texts");
            const QString p = QDir::fromNativeSeparators(q(part.get<std::string>()));
            // Skipped so that an empty part adds no separator.
            if (p.isEmpty()) continue;
            // An absolute part starts over, as the platform's own path joining does.
            if (!QDir::isRelativePath(p) || joined.isEmpty()) {
                joined = p;
            } else {
                joined += QLatin1Char('/') + p;
            }
        }
        // One pass can leave doubles behind: "a///b" becomes "a//b" first and "a/b" on the second
        // round.
        while (joined.contains(QStringLiteral("//")))
            joined.replace(QStringLiteral("//"), QStringLiteral("/"));
        return joined.toStdString();
    });

    // The handler holds its own copy, so the caller's object may go away, and later changes to it
    // have no effect.
    const HostPaths copy = paths;
    bridge.registerCommand("plugin:path|resolve_directory", [copy](const Json& args) -> Json {
        constexpr std::string_view cmd = "plugin:path|resolve_directory";
        auto it = args.find("directory");
        if (it == args.end() || !it->is_number_integer())
            throwInvalidArgs(cmd, "directory", "expected a directory code");
        QString base;
        // The cast accepts any number; a code without a case ends in the default branch and
        // throws.
        switch (static_cast<BaseDirectory>(it->get<int>())) {
            case BaseDirectory::AppConfig:
                base = copy.config;
                break;
            case BaseDirectory::AppData:
                base = copy.data;
                break;
            case BaseDirectory::AppLocalData:
                base = copy.localData;
                break;
            case BaseDirectory::AppCache:
                base = copy.cache;
                break;
            case BaseDirectory::AppLog:
                base = copy.log;
                break;
            case BaseDirectory::Resource:
                base = copy.resource;
                break;
            case BaseDirectory::Temp:
                // Asked from Qt on each call, unlike the other folders, which are fixed at
                // registration.
                base = QDir::tempPath();
                break;
            default:
                throw HostError("unknown directory code " + std::to_string(it->get<int>()));
        }
        auto rel = args.find("path");
        // With the base "/cfg", "a/../b" gives "/cfg/b". An absolute "path" replaces the base,
        // because `filePath` returns it unchanged. An empty or non-string "path" is ignored and
        // the base returned.
        if (rel != args.end() && rel->is_string() && !rel->get<std::string>().empty())
            return QDir::cleanPath(QDir(base).filePath(q(rel->get<std::string>()))).toStdString();
        return base.toStdString();
    });
}

}  // namespace korvela::host
