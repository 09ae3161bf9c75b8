#pragma once

#include <QColor>

namespace korvela::shell {

// The application's colours, one set per theme. Widgets take colours from here only.
struct Palette {
    QColor background;
    QColor surface;
    QColor border;
    QColor text;
    QColor muted;
    QColor brand;  // the "KOR" mark
    QColor brandText;
    QColor positive;
    QColor negative;
    QColor warning;

    static Palette dark();
    static Palette light();
};

}  // namespace korvela::shell
