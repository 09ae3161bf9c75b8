#pragma once

#include <QString>

namespace korvela::shell {

// The shortcut of a key as the platform writes it: "⌘N" / "⌘⇧N" on macOS, "Ctrl+N" /
// "Ctrl+Shift+N" elsewhere.
QString shortcutText(QChar key, bool shift = false);
// "このMac" on macOS, "このパソコン" elsewhere.
QString thisComputer();
// "macOS", "Windows" or "Linux".
QString systemName();

}  // namespace korvela::shell
