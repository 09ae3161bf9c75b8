/*
 * Stores a file the user picks under the app data folder, and loads stored pictures for display.
 * attachFile prepares a target name, hands the import to the read queue and returns the resulting
 * path. Cancelling returns nothing silently, while errors and refusals return nothing and show a
 * toast. storedPicture checks the file and its dimensions before decoding, and gives a null pixmap
 * when it can't use them.
 */
#include "Attachments.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <chrono>

#include "AppContext.h"
#include "Pictures.h"

namespace korvela::shell {

namespace {

// Counts 1024 * 1024 bytes to the megabyte and keeps one decimal, so 1572864 gives 1.5MB.
QString megabytes(std::int64_t bytes) {
    return QLocale(QLocale::Japanese).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral("MB");
}

QString refusalText(const host::StoredPicture& stored, bool pdf) {
    if (stored.refused == "notFile")
        return QStringLiteral("通常のファイルではないため読み込めません");
    if (stored.refused == "tooLarge")
        return QStringLiteral("ファイルが大きすぎます（") + megabytes(stored.size) +
               QStringLiteral("）。") + megabytes(host::MAX_PICTURE_BYTES) +
               QStringLiteral("以下のファイルを選んでください");
    if (stored.refused == "tooManyPixels")
        return QStringLiteral("画像の画素数が大きすぎます（1億2000万画素まで）");
    if (stored.refused == "notPicture")
        return pdf ? QStringLiteral("PNG・JPEG・WebPの画像かPDFを選んでください")
                   : QStringLiteral("PNG・JPEG・WebPの画像を選んでください");
    // Any refusal code not matched above ends up here.
    return QStringLiteral("ファイルが壊れているか、途中で切れています");
}

}  // namespace

// attachment is taken by value so that the coroutine owns it across the wait; context is a
// reference and must outlive the task.
QCoro::Task<std::optional<std::string>> attachFile(AppContext& context, Attachment attachment) {
    std::optional<std::string> chosen;
    std::string target;
    try {
        chosen = context.files.pickFile({attachment.filterName, attachment.extensions});
        if (!chosen) co_return std::nullopt;
        std::string dir = context.db.getAppDataDir();
        if (!attachment.folder.empty()) {
            dir = context.files.joinPath({dir, attachment.folder});
            context.files.makeDir(dir);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            context.clock.now().time_since_epoch())
                            .count();
        // The prefix "logo" at 1700000000000 ms gives logo-1700000000000; no extension is added
        // here.
        target = context.files.joinPath({dir, attachment.prefix + "-" + std::to_string(ms)});
    } catch (const std::exception& e) {
        qWarning("attach failed: %s", e.what());
        context.showToast(QStringLiteral("error"), attachment.failure);
        co_return std::nullopt;
    }
    host::StoredPicture stored;
    try {
        // Reading, decoding and writing a large file take their time off the window.
        auto storing = context.runOffUi(
            [files = &context.files, from = *chosen, target, pdf = attachment.pdf] {
                return files->importPicture(from, target, pdf);
            });
        stored = co_await storing;
    } catch (const std::exception& e) {
        qWarning("attach failed: %s", e.what());
        context.showToast(QStringLiteral("error"), attachment.failure);
        co_return std::nullopt;
    }
    if (!stored.refused.empty()) {
        context.showToast(QStringLiteral("error"), attachment.failure,
                          refusalText(stored, attachment.pdf));
        co_return std::nullopt;
    }
    // Returns the path the import reports instead of assuming it equals target.
    co_return stored.path;
}

QCoro::Task<std::optional<std::string>> chooseLogoFile(AppContext& context) {
    return attachFile(context, {"画像", {"png", "jpg", "jpeg", "webp"}, "", "logo", false,
                                QStringLiteral("ロゴの読み込みに失敗しました")});
}

QPixmap storedPicture(const std::string& path, QSize box, Qt::AspectRatioMode mode,
                      qreal devicePixelRatio) {
    if (path.empty() || box.isEmpty()) return {};
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    // A FIFO or device stored as a picture path would block the read for good.
    if (!info.isFile() || info.size() > host::MAX_PICTURE_BYTES) return {};
    QImageReader reader(file);
    const QSize size = reader.size();
    // The cast comes before the multiplication: 50000 by 50000 is 2.5 billion, more than a 32-bit
    // int holds.
    if (!size.isValid() || std::int64_t(size.width()) * size.height() > host::MAX_PICTURE_PIXELS)
        return {};
    // box is in logical units: 100 by 100 at ratio 2 with KeepAspectRatio turns a 4000 by 3000
    // picture into 200 by 150 pixels, drawn as 100 by 75.
    const QSize wanted = size.scaled(box * devicePixelRatio, mode);
    // Decoding only ever shrinks; a picture smaller than the box keeps its own size.
    if (wanted.width() < size.width()) reader.setScaledSize(wanted);
    reader.setAllocationLimit(host::MAX_PICTURE_ALLOCATION_MB);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace korvela::shell
