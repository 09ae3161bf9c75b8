#pragma once

#include <QString>

#include "Palette.h"

namespace korvela::shell {

// The one application stylesheet, built from a palette. Widgets choose their look with
// dynamic properties (variant, tone, role) instead of styles of their own.
QString styleSheetFor(const Palette& palette);

// Installs the palette, the stylesheet and the interface font on the whole application.
void installTheme(const QString& resolvedTheme);
const Palette& currentPalette();

}  // namespace korvela::shell
