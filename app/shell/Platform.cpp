/*
 * Supplies wording that differs by platform, chosen when the program is compiled rather than while
 * it runs.
 */
#include "Platform.h"

namespace korvela::shell {

QString shortcutText(QChar key, bool shift) {
#ifdef Q_OS_MACOS
    return QStringLiteral("⌘") + (shift ? QStringLiteral("⇧") : QString()) + key;
#else
    return QStringLiteral("Ctrl+") + (shift ? QStringLiteral("Shift+") : QString()) + key;
#endif
}

QString thisComputer() {
#ifdef Q_OS_MACOS
    return QStringLiteral("このMac");
#else
    return QStringLiteral("このパソコン");
#endif
}

// Linux is the fallback: a build for neither macOS nor Windows reports it too.
QString systemName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

}  // namespace korvela::shell
