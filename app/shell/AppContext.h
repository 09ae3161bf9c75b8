#pragma once

#include <memory>

#include "AppStore.h"
#include "CloudAccount.h"
#include "DataStore.h"
#include "Database.h"
#include "FileModule.h"
#include "SyncEngine.h"
#include "Toasts.h"
#include "WorkQueue.h"

namespace korvela::host {
class Host;
}

namespace korvela::shell {

// Everything a screen works with: the database, the off-UI work queues, files and dialogs,
// the two stores, the notices and the clock. One per window, owned by the composition root
// so that it outlives every widget; tests make their own.
struct AppContext {
    AppContext(host::Host& host, std::unique_ptr<SystemAppearance> appearance,
               const domain::Clock& clock = domain::systemClock(), int toastLifetimeMs = 8000);
    ~AppContext();

    host::Host& host;
    const domain::Clock& clock;
    db::Db db;
    // Declared after the database: going away, they wait for running work that uses it.
    db::WorkQueue reads;
    // The one serialized writer: every save goes through it, in order.
    db::WorkQueue writer;
    host::FileModule files;
    std::unique_ptr<SystemAppearance> appearance;
    AppStore app;
    DataStore data;
    ToastStore toasts;
    // Cloud sync: the account, its status as the screens show it, and the engine.
    sync::CloudAccount cloud;
    sync::SyncStatus syncStatus;
    sync::SyncEngine syncEngine;

    void showToast(const QString& type, const QString& title, const QString& description = {}) {
        toasts.showToast(type, title, description);
    }
    // Runs `work` off the UI thread for a read.
    template <typename F>
    auto runOffUi(F work) {
        return reads.run(std::move(work));
    }
    // Runs `work` on the serialized writer.
    template <typename F>
    auto write(F work) {
        return writer.run(std::move(work));
    }
};

}  // namespace korvela::shell
