#pragma once

#include <QWidget>

// A page that follows the books only while it is shown: a change made while another page
// is open is applied once, when this page shows again.
class QShowEvent;

namespace korvela::screens {

class LivePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Refreshes now when shown, else the next time the page shows.
    void refreshWhenShown() {
        if (isVisible()) {
            m_stale = false;
            refresh();
        } else {
            m_stale = true;
        }
    }
    bool stale() const { return m_stale; }
    virtual void refresh() = 0;
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (m_stale) {
            m_stale = false;
            refresh();
        }
    }

private:
    bool m_stale = true;
};

}  // namespace korvela::screens
