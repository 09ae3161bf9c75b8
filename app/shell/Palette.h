#pragma once

#include <QColor>
#include <QString>

namespace korvela::shell {

// The application's colours, one set per theme. Widgets take colours from here only.
struct Palette {
    QColor background;  // page
    QColor sidebar;
    QColor surface;     // cards, dialogs, inputs
    QColor surfaceAlt;  // hover, table heads, selected rows
    QColor border;
    QColor text;
    QColor muted;
    QColor primary;  // main buttons and the "KOR" mark
    QColor primaryText;
    QColor positive;
    QColor negative;
    QColor warning;
    QColor info;
    QColor backdrop;       // behind modal dialogs
    QColor selection;      // the highlighted row of lists and menus
    QColor selectionText;  // readable on `selection` (at least 4.5:1)
    QColor focus;          // the ring of the focused control

    static Palette dark();
    static Palette light();
    static Palette forTheme(const QString& resolvedTheme);
};

}  // namespace korvela::shell
