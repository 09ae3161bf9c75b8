#pragma once

#include <QWidget>

#include "Palette.h"

class QLabel;

namespace korvela::shell {

class PulseBar;

// Shown while the application starts: the "KOR" mark, the product name and a pulsing bar.
// A start that cannot go on shows why underneath.
class StartupScreen : public QWidget {
    Q_OBJECT

public:
    explicit StartupScreen(const Palette& palette, QWidget* parent = nullptr);

    void showError(const QString& title, const QString& detail);

private:
    PulseBar* m_bar;
    QLabel* m_errorTitle;
    QLabel* m_errorDetail;
};

}  // namespace korvela::shell
