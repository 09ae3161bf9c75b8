#pragma once

#include <QPushButton>

class QLabel;
class QTimer;

namespace korvela::sync {
class SyncStatus;
}

namespace korvela::shell {

// The sync state at the foot of the sidebar: a coloured dot, a title and a line; a click
// asks for the settings page.
class SyncIndicator : public QPushButton {
    Q_OBJECT

public:
    SyncIndicator(sync::SyncStatus& status, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // "最新の状態に同期済み · 3件待機中" and the like.
    static QString lineFor(const QString& phase, std::int64_t pending, std::int64_t unreadLog = 0,
                           std::int64_t unreadFailures = 0);

private:
    void render();

    sync::SyncStatus& m_status;
    QWidget* m_dot;
    QLabel* m_title;
    QLabel* m_line;
    QTimer* m_pulse;
};

}  // namespace korvela::shell
