#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "Pages.h"
#include "Records.h"

namespace korvela::shell {

// isPageGated, the page table and the gate's labels.

// The operating system's light or dark appearance, and its change notice.
class SystemAppearance {
public:
    virtual ~SystemAppearance() = default;
    virtual bool prefersDark() const = 0;
    // Calls `onChange` whenever the appearance changes; returns a handle for unlisten().
    virtual int listen(std::function<void()> onChange) = 0;
    virtual void unlisten(int handle) = 0;
};

// Follows the application palette, which Qt keeps in step with the system theme.
std::unique_ptr<SystemAppearance> qtSystemAppearance();

struct AppState {
    QString page = QStringLiteral("dashboard");
    std::optional<RecordId> selectedProductId;
    std::optional<Settings> settings;
    QString resolvedTheme = QStringLiteral("dark");
    std::optional<QString> pendingGatePage;
    QSet<QString> unlockedPages;
    std::optional<QString> quickAdd;  // "sale", "expense", "product" or "order"
};

// The interface state: open page, selected product, settings, theme, page gate and the
// open quick-add dialog. Each action replaces fields together and then emits changed().
class AppStore : public QObject {
    Q_OBJECT

public:
    explicit AppStore(SystemAppearance& appearance, QObject* parent = nullptr);
    ~AppStore() override;

    const AppState& state() const { return m_state; }

    void navigate(const QString& page, std::optional<RecordId> productId = std::nullopt);
    void requestPage(const QString& page, std::optional<RecordId> productId = std::nullopt);
    void confirmGateAccess();
    void denyGateAccess();
    void openProduct(RecordId id);
    void openQuickAdd(const QString& kind);
    void closeQuickAdd();
    void setSettings(const Settings& settings);
    void applyTheme(const QString& mode);
    // A page with unsaved changes is left only when `guard` says so (it asks the owner);
    // one guard at a time, kept until cleared or until the page is left.
    void setLeaveGuard(std::function<bool()> guard);
    void clearLeaveGuard();

Q_SIGNALS:
    void changed();
    // Before changed(), when the settings were replaced.
    void settingsChanged();
    // Before changed(), when the resolved look turned light or dark.
    void themeChanged();

private:
    // Whether the open page may be left for `page` (and `productId`).
    bool mayLeave(const QString& page, std::optional<RecordId> productId);

    SystemAppearance& m_appearance;
    std::function<bool()> m_leaveGuard;
    AppState m_state;
    std::optional<int> m_themeListener;
};

}  // namespace korvela::shell
