#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace korvela::host {

// Pictures the user attaches (product pictures, receipts, the logo) as the application
// stores them: a real, whole picture in a format it can show, small enough to show.
inline constexpr std::int64_t MAX_PICTURE_BYTES = 30LL * 1024 * 1024;
// A picture is stored at most this many pixels on its longer side; larger ones are scaled.
inline constexpr int MAX_PICTURE_SIDE = 4096;
// More pixels than this are not decoded at all: a file this small cannot honestly hold
// them, or they would take gigabytes to show.
inline constexpr std::int64_t MAX_PICTURE_PIXELS = 120LL * 1000 * 1000;
// What decoding that many pixels takes (4 bytes each), for QImageReader's allocation limit,
// which is lower by default than a large photo.
inline constexpr int MAX_PICTURE_ALLOCATION_MB = int(MAX_PICTURE_PIXELS * 4 / (1024 * 1024)) + 1;

struct PictureImport {
    // Empty when stored; else "notFile", "tooLarge", "tooManyPixels", "notPicture" or
    // "broken".
    QString refused;
    std::int64_t size = 0;  // the file's bytes, for "tooLarge"
    QString storedPath;
};

// Reads `from` (never blocking on a FIFO or device), checks it is a PNG, JPEG or WebP
// picture that decodes whole (or, with `pdfAllowed`, a whole PDF) and writes it to
// `target` + the extension of its real format, owner-only; a picture larger than
// MAX_PICTURE_SIDE is stored scaled down. Throws HostError when writing fails.
PictureImport importPicture(const QString& from, const QString& target, bool pdfAllowed);

}  // namespace korvela::host
