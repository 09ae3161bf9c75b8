/*
 * Checks a file chosen by the user and stores it under a target name, or returns a reason for
 * refusing it. The tests go from cheap to costly: file kind and size, format by content,
 * dimensions from the header, the file's end, and last a full decode. A picture within the side
 * limit is stored byte for byte; only a larger one is encoded anew. Refusals are return values,
 * while failures to write or encode are thrown.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include "FileScope.h"
#include "HostError.h"
#include "RegularFile.h"

namespace korvela::host {

namespace {

PictureImport refusal(const char* reason, std::int64_t size = 0) {
    return {QString::fromLatin1(reason), size, {}};
}

// Decoders fill a cut-off file with grey and call it a picture; the end of each format
// tells a whole file from a truncated one.
bool looksWhole(const QByteArray& bytes, const QByteArray& format) {
    if (format == "jpeg") {
        // The last scan ends with the end-of-image marker (data after it is allowed).
        const qsizetype scan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
        // Searching from the last scan onwards keeps an embedded thumbnail's end marker, which
        // comes earlier, from vouching for a main scan that was cut off.
        return scan >= 0 && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), scan) >= 0;
    }
    if (format == "png") {
        const qsizetype end = bytes.lastIndexOf(QByteArrayView("IEND"));
        // Four length bytes precede the name and four checksum bytes follow it: with IEND at 92
        // the file needs at least 100 bytes.
        return end >= 4 && end + 8 <= bytes.size();
    }
    if (format == "webp") {
        if (bytes.size() < 12) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
        // The little-endian size in bytes 4 to 7 leaves out the first eight bytes, so a value of
        // 36 needs a file of 44.
        const std::int64_t riff = std::int64_t(b[4]) | std::int64_t(b[5]) << 8 |
                                  std::int64_t(b[6]) << 16 | std::int64_t(b[7]) << 24;
        return riff + 8 <= bytes.size();
    }
    return false;
}

void writeOwnerOnly(const QString& path, const QByteArray& bytes) {
    // QSaveFile puts the new content in place only on commit(), so a failed write leaves an
    // earlier file at `path` untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw HostError("failed to write " + path.toStdString() + ": " +
                        file.errorString().toStdString());
    restrictToOwner(path);
}

}  // namespace

PictureImport importPicture(const QString& from, const QString& target, bool pdfAllowed) {
    const RegularRead read = readRegularFile(from, MAX_PICTURE_BYTES);
    if (read.kind != FileKind::Regular) return refusal("notFile");
    if (!read.bytes) return refusal("tooLarge", read.size);
    const QByteArray& bytes = *read.bytes;

    if (pdfAllowed && bytes.startsWith("%PDF-")) {
        // A whole PDF ends with its end-of-file marker (a few line breaks may follow).
        if (!bytes.right(1024).contains("%%EOF")) return refusal("broken");
        const QString path = target + QStringLiteral(".pdf");
        writeOwnerOnly(path, bytes);
        return {{}, read.size, path};
    }

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "webp") return refusal("notPicture");
    // Taken from the header without decoding the pixels, so the limits apply before memory is
    // spent.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return refusal("broken");
    // Widened first, because 50000 x 50000 would overflow an int.
    if (std::int64_t(size.width()) * size.height() > MAX_PICTURE_PIXELS)
        return refusal("tooManyPixels");
    if (!looksWhole(bytes, format)) return refusal("broken");
    const bool scale = std::max(size.width(), size.height()) > MAX_PICTURE_SIDE;
    // The checks above bound what is decoded.
    reader.setAllocationLimit(MAX_PICTURE_ALLOCATION_MB);
    // For example, 8000 x 6000 becomes 4096 x 3072.
    if (scale) reader.setScaledSize(size.scaled(MAX_PICTURE_SIDE, MAX_PICTURE_SIDE,
                                                Qt::KeepAspectRatio));
    // A re-encoded picture gets its orientation turned into the pixels; an unscaled one keeps its
    // original bytes, orientation tag included.
    reader.setAutoTransform(scale);
    // Decoded even when the original bytes will be stored, as the last test that the picture is
    // readable.
    const QImage image = reader.read();
    if (image.isNull()) return refusal("broken");

    const QString extension = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    const QString path = target + QLatin1Char('.') + extension;
    if (!scale) {
        writeOwnerOnly(path, bytes);
    } else {
        QByteArray encoded;
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, format);
        writer.setQuality(90);
        if (!writer.write(image))
            throw HostError("failed to encode the picture: " + writer.errorString().toStdString());
        writeOwnerOnly(path, encoded);
    }
    // The size is that of the source file, which differs from the stored one after scaling.
    return {{}, read.size, path};
}

}  // namespace korvela::host
