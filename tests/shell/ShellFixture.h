#pragma once

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <QTest>
#include <map>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "AppContext.h"
#include "Repositories.h"
#include "Root.h"
#include "Screens.h"
#include "TestHost.h"

namespace korvela::testing {

// Types any text, Japanese included, as key presses carrying that text.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Types a date as a user does: Tab into the field, then the keys ("2026-11-20").
inline void typeDate(QWidget* field, const QString& text) {
    field->clearFocus();
    field->setFocus(Qt::TabFocusReason);
    typeText(field, text);
}

// The system's appearance, set by the test; flip() changes it and tells the listeners.
class FakeAppearance : public shell::SystemAppearance {
public:
    explicit FakeAppearance(bool dark = true) : dark(dark) {}
    bool prefersDark() const override { return dark; }
    int listen(std::function<void()> onChange) override {
        listeners[++next] = std::move(onChange);
        return next;
    }
    void unlisten(int handle) override { listeners.erase(handle); }
    void flip() {
        dark = !dark;
        const auto copy = listeners;
        for (const auto& [handle, onChange] : copy) onChange();
    }

    bool dark;
    std::map<int, std::function<void()>> listeners;
    int next = 0;
};

// The whole window content on a temporary folder, started, with the clock at noon in
// Tokyo on 14 December 2026.
class ShellTest : public ::testing::Test {
protected:
    static constexpr int TOAST_MS = 700;

    void startRoot(bool setupDone = true, const std::string& theme = "light") {
        if (setupDone) {
            db::Db db(t.bridge());
            SettingsPatch patch;
            patch.companyName = "KORVELA STORE";
            patch.themeMode = theme;
            patch.setupComplete = true;
            db::saveSettings(db, patch);
        }
        appContext = std::make_unique<shell::AppContext>(
            t.host(), std::make_unique<FakeAppearance>(false), clock, TOAST_MS);
        root = std::make_unique<shell::RootWidget>(*appContext);
        screens::installScreens(*root);
        root->resize(1280, 820);
        root->show();
        QApplication::setActiveWindow(root.get());
        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->ready(); }, 10000));
        QTest::qWait(20);
    }

    shell::AppContext& context() { return root->context(); }

    template <typename T>
    T* find(const QString& name) {
        return root->findChild<T*>(name);
    }
    // Dialogs are top-level windows: look through all of them.
    template <typename T>
    T* findAnywhere(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && qobject_cast<T*>(w)) return qobject_cast<T*>(w);
            if (auto* child = w->findChild<T*>(name)) return child;
        }
        return nullptr;
    }

    void screenshot(QWidget* widget, const QString& name) {
        const QString folder = qEnvironmentVariable("KORVELA_SCREENSHOTS");
        if (folder.isEmpty() || !widget) return;
        QTest::qWait(50);  // let queued shows and layouts run
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The root with every visible dialog painted where it stands.
    void screenshotWindow(const QString& name) {
        const QString folder = qEnvironmentVariable("KORVELA_SCREENSHOTS");
        if (folder.isEmpty()) return;
        QTest::qWait(50);  // let queued shows and layouts run
        QPixmap shot = root->grab();
        QPainter painter(&shot);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == root.get() || !w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
            const QPoint at((shot.width() - w->width()) / 2, (shot.height() - w->height()) / 2);
            painter.drawPixmap(at, w->grab());
        }
        painter.end();
        shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    TestHost t;
    domain::FixedClock clock{domain::TimePoint{std::chrono::milliseconds{1797220800000}},
                             std::chrono::hours{9}};
    std::unique_ptr<shell::AppContext> appContext;  // outlives the root
    std::unique_ptr<shell::RootWidget> root;
};

}  // namespace korvela::testing
