/*
 * Builds one window's stores, work queues and sync engine and connects them. Failed loads reported
 * by the data store become error toasts, the sync engine's work runs on the same writer queue as
 * the saves, and a finished pull makes the data store reload the lists it touched.
 */
#include "AppContext.h"

#include <QThread>

#include <algorithm>

#include "Host.h"
#include "Modal.h"

namespace korvela::shell {

// The read queue is given 2 to 4 threads: one core still yields 2, sixteen yield 4.
// `systemAppearance` must not be null, because the app store is built from the dereferenced
// pointer.
AppContext::AppContext(host::Host& h, std::unique_ptr<SystemAppearance> systemAppearance,
                       const domain::Clock& c, int toastLifetimeMs)
    : host(h),
      clock(c),
      db(h.bridge(), c),
      reads(std::clamp(QThread::idealThreadCount(), 2, 4)),
      writer(1),
      files(h.bridge()),
      appearance(std::move(systemAppearance)),
      app(*appearance),
      data(db, reads),
      toasts(toastLifetimeMs),
      cloud(db, c),
      syncEngine(
          db, cloud, syncStatus,
          [this](std::function<void()> work) -> QCoro::Task<> {
              auto writing = writer.run(std::move(work));
              co_await writing;
          },
          [this](const sync::TouchedLists& touched) { data.refreshAfterPull(touched); }, c) {
    // Once the books are on screen, a failed reload says so instead of staying silent.
    QObject::connect(&data, &DataStore::loadFailed, &toasts,
                     [this](const QString& title, const QString& message) {
                         showToast(QStringLiteral("error"), title, message);
                     });
    // A dialog whose fields were changed asks before they are dropped.
    Modal::setCloseQuestion([this](const QString& question) {
        return files.chooseAction(question.toStdString(), "保存", "破棄", "キャンセル");
    });
}

AppContext::~AppContext() {
    // The question captures this context, so it is withdrawn before anything else goes.
    Modal::setCloseQuestion({});
    writer.waitForDone();
    reads.waitForDone();
}

}  // namespace korvela::shell
