#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "AppContext.h"
#include "ClosedBooks.h"
#include "Modal.h"

// What every form does when it saves, and when it takes a file into the application folder.
namespace korvela::screens {

// Why the closed books refuse a record of these days (an empty one for none), as a form says
// it before anything is written; the writer refuses it all the same. None while all are open.
inline std::optional<QString> closedBooksRefusal(const shell::AppContext& context,
                                                 std::initializer_list<std::string_view> days) {
    const std::string closed = db::closedThrough(context.data.data().sharedSettings);
    for (std::string_view day : days)
        if (db::inClosedBooks(closed, day))
            return QString::fromStdString(db::closedBooksMessage(closed));
    return std::nullopt;
}

// Runs `work` on the one writer while `button` reads "保存中…" and is disabled, then gives
// the button back. Nothing on success; otherwise the failure's own text, or `fallback` when
// it has none (the failure is logged under `logTag`).
template <typename Work>
QCoro::Task<std::optional<QString>> runSave(shell::AppContext& context, QPushButton* button,
                                            Work work, const char* logTag, QString fallback) {
    const QPointer<QPushButton> guard(button);
    const QString text = button->text();
    button->setEnabled(false);
    button->setText(QStringLiteral("保存中…"));
    std::optional<QString> failure;
    try {
        // Started before the await: GCC 12 mishandles captured copies inside co_await.
        auto saving = context.write(std::move(work));
        co_await saving;
    } catch (const std::exception& e) {
        qWarning("%s: %s", logTag, e.what());
        failure = *e.what() ? QString::fromUtf8(e.what()) : fallback;
    }
    if (guard) {
        guard->setEnabled(true);
        guard->setText(text);
    }
    co_return failure;
}

// The end of a dialog's save after runSave: on success the notice and the reload (`refresh`
// gives the data store's task), then the dialog asks to close; on failure its error line
// shows `failure`. A dialog that went away meanwhile is left alone.
template <typename Refresh>
QCoro::Task<> finishSave(shell::AppContext& context, shell::Modal* dialog, QLabel* errorLine,
                         std::optional<QString> failure, QString title, QString description,
                         Refresh refresh) {
    const QPointer<shell::Modal> guard(dialog);
    if (!failure) {
        context.showToast(QStringLiteral("success"), title, description);
        auto refreshing = refresh();
        co_await refreshing;
    }
    if (!guard) co_return;
    if (failure) {
        errorLine->setText(*failure);
        errorLine->show();
        co_return;
    }
    Q_EMIT guard->closeRequested();
}

// A deletion as every list does it: a record of `day` in the closed books is refused at
// once, before any question (its day empty for an undated record); otherwise asks `question`, and
// on yes runs `work` on the writer, reloads with `refresh` and shows the info notice `done` (none
// when empty) with `doneDescription` below it; true then. A failure is logged under `logTag` and
// shown as the error notice `failed` (with the reason where the record is in the closed books);
// nothing is reloaded then.
template <typename Work, typename Refresh>
QCoro::Task<bool> confirmAndDelete(shell::AppContext& context, std::string day,
                                   std::string question, Work work, Refresh refresh,
                                   const char* logTag, QString failed, QString done = {},
                                   QString doneDescription = {}) {
    if (const auto refusal = closedBooksRefusal(context, {day})) {
        context.showToast(QStringLiteral("error"), failed, *refusal);
        co_return false;
    }
    if (!context.files.confirmAction(question)) co_return false;
    try {
        // Started before the await: GCC 12 mishandles captured copies inside co_await.
        auto deleting = context.write(std::move(work));
        co_await deleting;
    } catch (const db::ClosedBooksError& e) {
        context.showToast(QStringLiteral("error"), failed, QString::fromUtf8(e.what()));
        co_return false;
    } catch (const std::exception& e) {
        qWarning("%s: %s", logTag, e.what());
        context.showToast(QStringLiteral("error"), failed);
        co_return false;
    }
    auto refreshing = refresh();
    co_await refreshing;
    if (!done.isEmpty()) context.showToast(QStringLiteral("info"), done, doneDescription);
    co_return true;
}

}  // namespace korvela::screens
