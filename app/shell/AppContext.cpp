#include "AppContext.h"

#include <QThreadPool>

#include "Host.h"

namespace korvela::shell {

AppContext::AppContext(host::Host& h, std::unique_ptr<SystemAppearance> systemAppearance,
                       const domain::Clock& c, int toastLifetimeMs)
    : host(h),
      clock(c),
      db(h.bridge(), c),
      files(h.bridge()),
      appearance(std::move(systemAppearance)),
      app(*appearance),
      data(db),
      toasts(toastLifetimeMs) {}

}  // namespace korvela::shell

namespace korvela::shell {

AppContext::~AppContext() {
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace korvela::shell
