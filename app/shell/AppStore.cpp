/*
 * Keeps the interface state and decides whether a page change may happen. A request passes the
 * leave guard first and then the page gate; a gated page is parked in pendingGatePage until it is
 * confirmed or denied, and navigate() makes the actual move. The theme is resolved here too, with
 * a listener on the system appearance held only while the mode is "system". Actions change the
 * state first and emit afterwards, so slots read the finished state.
 */
#include "AppStore.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <map>

namespace korvela::shell {

namespace {

// Qt 6.4 has no colour-scheme query: the system's preference is read from the palette
// before the application installs its own, and again when the platform theme changes.
class QtSystemAppearance final : public SystemAppearance, public QObject {
public:
    QtSystemAppearance() : m_dark(readPalette()) {}

    bool prefersDark() const override { return m_dark; }
    int listen(std::function<void()> onChange) override {
        // The application is filtered only once somebody listens. Installing the same filter again
        // after the map ran empty does not deliver events twice, since Qt keeps one entry per
        // filter object.
        if (m_listeners.empty() && QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);
        m_listeners[++m_next] = std::move(onChange);
        return m_next;
    }
    void unlisten(int handle) override { m_listeners.erase(handle); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ThemeChange) {
            // Iterates over a copy: applyTheme() unlistens and listens again from inside its own
            // callback, which would invalidate a loop over the map and destroy the function being
            // run.
            const auto listeners = m_listeners;
            for (const auto& [handle, onChange] : listeners) onChange();
        }
        // The event is only observed, so it goes on to the application.
        return false;
    }

private:
    static bool readPalette() {
        const QPalette palette = QGuiApplication::palette();
        // A window darker than its text means a dark theme: lightness 30 behind text of 230 is
        // dark, 240 behind 20 is light.
        return palette.color(QPalette::Window).lightness() <
               palette.color(QPalette::WindowText).lightness();
    }

    bool m_dark;
    std::map<int, std::function<void()>> m_listeners;
    int m_next = 0;
};

}  // namespace

std::unique_ptr<SystemAppearance> qtSystemAppearance() {
    return std::make_unique<QtSystemAppearance>();
}

AppStore::AppStore(SystemAppearance& appearance, QObject* parent)
    : QObject(parent), m_appearance(appearance) {}

AppStore::~AppStore() {
    // The callback captures this store, and the appearance may live on after it.
    if (m_themeListener) m_appearance.unlisten(*m_themeListener);
}

void AppStore::setLeaveGuard(std::function<bool()> guard) {
    m_leaveGuard = std::move(guard);
}

void AppStore::clearLeaveGuard() {
    m_leaveGuard = nullptr;
}

bool AppStore::mayLeave(const QString& page, std::optional<RecordId> productId) {
    if (!m_leaveGuard) return true;
    // Another product on the products page counts as leaving; on other pages the product id is
    // ignored.
    const bool same = page == m_state.page &&
                      (page != QLatin1String("products") || productId == m_state.selectedProductId);
    if (same) return true;
    // Cleared first: the guard may itself navigate, and asks only once.
    std::function<bool()> guard = std::move(m_leaveGuard);
    m_leaveGuard = nullptr;
    if (guard()) return true;
    // A refusal puts the guard back, so the next attempt asks again.
    m_leaveGuard = std::move(guard);
    return false;
}

void AppStore::navigate(const QString& page, std::optional<RecordId> productId) {
    if (!mayLeave(page, productId)) return;
    m_state.page = page;
    // Without an id the products page opens with no selection; other pages leave the last
    // selection alone.
    if (page == QLatin1String("products")) m_state.selectedProductId = productId;
    Q_EMIT changed();
}

void AppStore::requestPage(const QString& page, std::optional<RecordId> productId) {
    // While one gate waits for its answer, further requests are dropped and do not replace the
    // pending page.
    if (m_state.pendingGatePage) return;
    if (!mayLeave(page, productId)) return;
    if (isPageGated(page) && !m_state.unlockedPages.contains(page)) {
        m_state.pendingGatePage = page;
        Q_EMIT changed();
        return;
    }
    // A guard that agreed above is already cleared, so navigate() does not ask a second time.
    navigate(page, productId);
}

void AppStore::confirmGateAccess() {
    if (!m_state.pendingGatePage) return;
    // Copied, because the reset below destroys the string held in the optional.
    const QString page = *m_state.pendingGatePage;
    m_state.unlockedPages.insert(page);
    m_state.pendingGatePage.reset();
    navigate(page);
}

void AppStore::denyGateAccess() {
    m_state.pendingGatePage.reset();
    Q_EMIT changed();
}

void AppStore::openProduct(RecordId id) {
    if (!mayLeave(QStringLiteral("products"), id)) return;
    m_state.page = QStringLiteral("products");
    m_state.selectedProductId = id;
    Q_EMIT changed();
}

void AppStore::openQuickAdd(const QString& kind) {
    m_state.quickAdd = kind;
    Q_EMIT changed();
}

void AppStore::closeQuickAdd() {
    m_state.quickAdd.reset();
    Q_EMIT changed();
}

void AppStore::setSettings(const Settings& settings) {
    m_state.settings = settings;
    Q_EMIT settingsChanged();
    Q_EMIT changed();
}

void AppStore::applyTheme(const QString& mode) {
    // A mode other than "system" and "dark" resolves to light.
    const bool dark = mode == QLatin1String("system") ? m_appearance.prefersDark()
                                                      : mode == QLatin1String("dark");
    const QString resolved = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // The state starts out as "dark", so a first call that resolves to dark emits changed() but
    // not themeChanged().
    const bool turned = resolved != m_state.resolvedTheme;
    m_state.resolvedTheme = resolved;
    // The old listener goes first, so repeated calls never leave more than one registered.
    if (m_themeListener) {
        m_appearance.unlisten(*m_themeListener);
        m_themeListener.reset();
    }
    if (mode == QLatin1String("system"))
        m_themeListener = m_appearance.listen([this] { applyTheme(QStringLiteral("system")); });
    if (turned) Q_EMIT themeChanged();
    Q_EMIT changed();
}

}  // namespace korvela::shell
