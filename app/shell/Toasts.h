#pragma once

#include <QFrame>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace korvela::shell {

struct Toast {
    int id = 0;
    QString type;  // "success", "error" or "info"
    QString title;
    QString description;
    qint64 expiresAt = 0;  // on the store's clock, in milliseconds
};

// The visible notices, oldest first. Each leaves by itself after its lifetime.
class ToastStore : public QObject {
    Q_OBJECT

public:
    explicit ToastStore(int lifetimeMs = 8000, QObject* parent = nullptr);

    int showToast(const QString& type, const QString& title, const QString& description = {});
    void remove(int id);
    // Removes every notice whose lifetime has passed; a timer calls it as each one is due.
    void expireDue();
    // Test seam: the clock lifetimes are measured on (milliseconds; the wall clock by default).
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    const std::vector<Toast>& toasts() const { return m_toasts; }
    // Every notice shown, gone or not, oldest first (the last 200): what was said does not
    // depend on how long ago it was said.
    const std::vector<Toast>& history() const { return m_history; }

Q_SIGNALS:
    void changed();

private:
    int m_lifetimeMs;
    std::function<qint64()> m_now;
    int m_nextId = 1;
    std::vector<Toast> m_toasts;
    std::vector<Toast> m_history;
};

// Stacks the toasts in the lower right corner of its parent, which it covers without
// taking clicks outside the toasts.
class ToastArea : public QWidget {
    Q_OBJECT

public:
    ToastArea(ToastStore& store, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();

    ToastStore& m_store;
};

}  // namespace korvela::shell
