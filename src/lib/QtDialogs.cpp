/*
 * Shows the system's file dialogs and message boxes and returns the user's choice as a plain
 * value. Each public method wraps its whole body in onGuiThread, because widgets may be used only
 * on the application's main thread; a call from another thread waits until the dialog is closed.
 * Dialogs belong to the active window, or to none when no window of the application is active.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>

#include "HostError.h"

namespace korvela::host {

namespace {

template <typename F>
auto onGuiThread(F&& f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw HostError("dialogs need a running application");
    // A blocking queued call to one's own thread would deadlock, so this case calls directly.
    if (QThread::currentThread() == app->thread()) return f();
    decltype(f()) result{};
    // The caller sleeps until f has run, which keeps the captured references valid. It must hold
    // no lock the main thread needs meanwhile, and f must not throw, as an exception would surface
    // in the event loop and not here.
    QMetaObject::invokeMethod(
        app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

QString filterString(const QList<FileFilter>& filters) {
    QStringList parts;
    for (const FileFilter& f : filters) {
        QStringList patterns;
        for (const QString& ext : f.extensions) patterns << QStringLiteral("*.") + ext;
        // Gives "Images (*.png *.jpg)" for that name with png and jpg. Passing both values to one
        // arg() call keeps a %1 or %2 inside a name from being replaced.
        parts << QStringLiteral("%1 (%2)").arg(f.name, patterns.join(QLatin1Char(' ')));
    }
    return parts.join(QStringLiteral(";;"));
}

// Where a dialog opens: the given folder or file, a relative name in the documents
// folder, and with nothing given the pictures folder or home, never the working folder.
QString startPath(const QString& defaultPath, QStandardPaths::StandardLocation relativeTo) {
    if (!defaultPath.isEmpty() && !QDir::isRelativePath(defaultPath)) return defaultPath;
    // The caller chooses this folder: pictures for open(), documents for save(). It serves both an
    // empty path and a relative one.
    QString base = QStandardPaths::writableLocation(relativeTo);
    if (base.isEmpty() || !QDir(base).exists()) base = QDir::homePath();
    return defaultPath.isEmpty() ? base : QDir(base).filePath(defaultPath);
}

}  // namespace

QStringList QtDialogs::open(const OpenRequest& request) {
    return onGuiThread([&] {
        QWidget* parent = QApplication::activeWindow();
        const QString filter = filterString(request.filters);
        const QString openFrom = startPath(request.defaultPath, QStandardPaths::PicturesLocation);
        if (request.multiple)
            return QFileDialog::getOpenFileNames(parent, request.title, openFrom, filter);
        const QString file = QFileDialog::getOpenFileName(parent, request.title, openFrom, filter);
        // A cancelled dialog gives an empty name, turned into an empty list so that cancelling
        // looks the same as with multiple files.
        return file.isEmpty() ? QStringList{} : QStringList{file};
    });
}

std::optional<QString> QtDialogs::save(const SaveRequest& request) {
    return onGuiThread([&]() -> std::optional<QString> {
        const QString file = QFileDialog::getSaveFileName(
            QApplication::activeWindow(), request.title,
            startPath(request.defaultPath, QStandardPaths::DocumentsLocation),
            filterString(request.filters));
        if (file.isEmpty()) return std::nullopt;
        return file;
    });
}

bool QtDialogs::message(const MessageRequest& request) {
    return onGuiThread([&] {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName()
                                                   : request.title);
        box.setText(request.message);
        box.setIcon(request.kind == QLatin1String("error")     ? QMessageBox::Critical
                    : request.kind == QLatin1String("warning") ? QMessageBox::Warning
                                                               : QMessageBox::Question);
        QPushButton* ok = box.addButton(request.okLabel, QMessageBox::AcceptRole);
        QPushButton* cancel = nullptr;
        if (!request.cancelLabel.isEmpty())
            cancel = box.addButton(request.cancelLabel, QMessageBox::RejectRole);
        // With a cancel button, Enter, Escape and closing the box all give false. With ok alone
        // they all give true.
        box.setDefaultButton(cancel ? cancel : ok);
        box.setEscapeButton(cancel ? cancel : ok);
        box.exec();
        return box.clickedButton() == ok;
    });
}

int QtDialogs::choose(const MessageRequest& request) {
    return onGuiThread([&] {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName()
                                                   : request.title);
        box.setText(request.message);
        box.setIcon(QMessageBox::Question);
        QPushButton* ok = box.addButton(request.okLabel, QMessageBox::AcceptRole);
        QPushButton* other = box.addButton(request.otherLabel, QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(request.cancelLabel, QMessageBox::RejectRole);
        // Unlike in message(), Enter accepts here, while Escape or closing the box counts as
        // cancel and gives -1.
        box.setDefaultButton(ok);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == ok ? 0 : box.clickedButton() == other ? 1 : -1;
    });
}

}  // namespace korvela::host
