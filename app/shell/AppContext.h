#pragma once

#include <memory>

#include "AppStore.h"
#include "DataStore.h"
#include "Database.h"
#include "FileModule.h"
#include "Toasts.h"

namespace korvela::host {
class Host;
}

namespace korvela::shell {

// Everything a screen works with: the database, files and dialogs, the two stores, the
// notices and the clock. One per window; tests make their own.
struct AppContext {
    AppContext(host::Host& host, std::unique_ptr<SystemAppearance> appearance,
               const domain::Clock& clock = domain::systemClock(), int toastLifetimeMs = 8000);
    // Waits for loads still running on other threads: they use the database handle.
    ~AppContext();

    host::Host& host;
    const domain::Clock& clock;
    db::Db db;
    host::FileModule files;
    std::unique_ptr<SystemAppearance> appearance;
    AppStore app;
    DataStore data;
    ToastStore toasts;

    void showToast(const QString& type, const QString& title, const QString& description = {}) {
        toasts.showToast(type, title, description);
    }
};

}  // namespace korvela::shell
