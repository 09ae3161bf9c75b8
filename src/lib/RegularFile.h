#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace korvela::host {

// What opening a path for reading found, without ever blocking on it: a FIFO, a device or
// a folder named like a file would hang a plain read or copy.
enum class FileKind { Missing, Regular, Other };

// The kind of `path`; links are not followed.
FileKind fileKindOf(const QString& path);

// The bytes of the regular file `path`, refused (nullopt, with `kind` and `size` telling
// why) when it is not a regular file or holds more than `maxBytes`. A link is refused,
// unless `followLinks`: then a link to a regular file reads as that file.
struct RegularRead {
    FileKind kind = FileKind::Missing;
    std::int64_t size = 0;
    std::optional<QByteArray> bytes;
};
RegularRead readRegularFile(const QString& path, std::int64_t maxBytes, bool followLinks = false);

// Copies the regular file `from` to `to` (replaced when present, 0600) and flushes it to
// disk. Returns the kind found at `from`; nothing is written unless it is Regular. Throws
// HostError on a read or write failure.
FileKind copyRegularFile(const QString& from, const QString& to);

}  // namespace korvela::host
