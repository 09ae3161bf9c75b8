#pragma once

#include <QWidget>

#include <functional>

#include "Palette.h"

class QLabel;
class QPushButton;

namespace korvela::shell {

class PulseBar;

// Shown while the application starts: the "KOR" mark, the product name and a pulsing bar.
// A start that cannot go on shows why underneath.
class StartupScreen : public QWidget {
    Q_OBJECT

public:
    explicit StartupScreen(const Palette& palette, QWidget* parent = nullptr);

    // The whole reason, the database file and what the user can do, with a way out.
    void showError(const QString& title, const QString& detail, const QString& filePath = {});
    // What "終了する" does (the root quits the application).
    std::function<void()> onQuit;

private:
    PulseBar* m_bar;
    QLabel* m_errorTitle;
    QLabel* m_errorDetail;
    QLabel* m_errorFile;
    QLabel* m_errorAdvice;
    QPushButton* m_quit;
};

}  // namespace korvela::shell
