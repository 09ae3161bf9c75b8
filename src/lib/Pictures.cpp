#include "Pictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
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

// A whole PDF ends with "startxref", the place of its cross-reference, and "%%EOF"; that
// place holds the table ("xref") or its stream (an object, "12 0 obj").
bool pdfLooksWhole(const QByteArray& bytes) {
    const QByteArray tail = bytes.right(1024);
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    const qsizetype start = tail.lastIndexOf("startxref");
    if (eof < 0 || start < 0 || start > eof) return false;
    bool ok = false;
    const qint64 at = tail.mid(start + 9, eof - start - 9).trimmed().toLongLong(&ok);
    if (!ok || at <= 0 || at >= bytes.size()) return false;
    const QByteArray there = bytes.mid(at, 32);
    if (there.startsWith("xref")) return true;
    static const QRegularExpression object(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+obj\\b"));
    return object.match(QString::fromLatin1(there)).hasMatch();
}

// The JPEG decoder fills a scan cut short with grey and only warns: the warnings of a
// decode on this thread are caught, and such a picture is no whole one.
thread_local bool t_jpegWarned = false;
thread_local bool t_decoding = false;
QtMessageHandler g_previousHandler = nullptr;

void catchDecoderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (t_decoding && type == QtWarningMsg && context.category &&
        QLatin1String(context.category).startsWith(QLatin1String("qt.gui.imageio"))) {
        t_jpegWarned = true;
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

QImage decodeWhole(QImageReader& reader, bool* warned) {
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(catchDecoderWarnings);
        return true;
    }();
    (void)installed;
    t_jpegWarned = false;
    t_decoding = true;
    QImage image = reader.read();
    t_decoding = false;
    *warned = t_jpegWarned;
    return image;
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
    // The owner picked this file: a link to a regular picture is that picture.
    const RegularRead read = readRegularFile(from, MAX_PICTURE_BYTES, true);
    if (read.kind != FileKind::Regular) return refusal("notFile");
    if (!read.bytes) return refusal("tooLarge", read.size);
    const QByteArray& bytes = *read.bytes;

    if (pdfAllowed && bytes.startsWith("%PDF-")) {
        // A cut-off download is refused, not kept as a receipt no viewer opens.
        if (!pdfLooksWhole(bytes)) return refusal("broken");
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
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return refusal("broken");
    if (std::int64_t(size.width()) * size.height() > MAX_PICTURE_PIXELS)
        return refusal("tooManyPixels");
    if (!looksWhole(bytes, format)) return refusal("broken");
    const bool scale = std::max(size.width(), size.height()) > MAX_PICTURE_SIDE;
    // The checks above bound what is decoded.
    reader.setAllocationLimit(MAX_PICTURE_ALLOCATION_MB);
    if (scale)
        reader.setScaledSize(size.scaled(MAX_PICTURE_SIDE, MAX_PICTURE_SIDE, Qt::KeepAspectRatio));
    reader.setAutoTransform(scale);
    bool warned = false;
    const QImage image = decodeWhole(reader, &warned);
    if (image.isNull() || warned) return refusal("broken");

    const QString extension =
        format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    const QString path = target + QLatin1Char('.') + extension;
    if (!scale) {
        writeOwnerOnly(path, bytes);
    } else {
        QByteArray encoded;
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, format);
        // Qt reads a PNG's "quality" as the inverse of zlib's level: 90 would store it
        // unpacked (level 0, tens of megabytes). 30 is level 6, zlib's own default. A photo is
        // kept at a quality the eye does not miss.
        writer.setQuality(format == "png" ? 30 : 90);
        if (!writer.write(image))
            throw HostError("failed to encode the picture: " + writer.errorString().toStdString());
        // Never a file the app would then refuse to show.
        if (encoded.size() > MAX_PICTURE_BYTES) return refusal("tooLarge", encoded.size());
        writeOwnerOnly(path, encoded);
    }
    return {{}, read.size, path};
}

}  // namespace korvela::host
