#pragma once

#include <QWidget>

#include "AppStore.h"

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
    // Also follows the settings (a fiscal year's start moves figures) and the look (charts
    // and coloured cells keep the colours they were drawn in).
    void followSettingsAndLook(shell::AppStore& app) {
        const auto redraw = [this] {
            forget();
            refreshWhenShown();
        };
        connect(&app, &shell::AppStore::settingsChanged, this, redraw);
        connect(&app, &shell::AppStore::themeChanged, this, redraw);
    }
    bool stale() const { return m_stale; }
    virtual void refresh() = 0;
    // Drops what the page keeps of its last drawing, so that the next refresh draws anew.
    virtual void forget() {}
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
