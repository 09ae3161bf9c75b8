/*
 * Turns SVG fragments kept in a table into icons of a given colour and size. lineIcon looks in its
 * own cache first, then finds the fragment by name, wraps it in an SVG element that sets the
 * colour and line style, and renders that into a pixmap. The finished icon goes into the cache, so
 * later calls with the same arguments skip the parsing and painting.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>

namespace korvela::shell {

namespace {

// Each fragment holds shapes only; the stroke, its width and the empty fill come from the element
// lineIcon puts around it. A new drawing must fit the 0 to 24 view box and needs no colour of its
// own.
const std::map<QString, const char*>& drawings() {
    static const std::map<QString, const char*> table = {
        {QStringLiteral("dashboard"),
         R"(<rect x="3.5" y="3.5" width="7" height="9" rx="1.5"/><rect x="13.5" y="3.5" width="7" height="5" rx="1.5"/><rect x="13.5" y="11.5" width="7" height="9" rx="1.5"/><rect x="3.5" y="15.5" width="7" height="5" rx="1.5"/>)"},
        {QStringLiteral("sales"), R"(<path d="M6 4l6 8 6-8M12 12v8.5M7.5 13h9M7.5 16.5h9"/>)"},
        {QStringLiteral("expenses"),
         R"(<path d="M5.5 3.5h13v17l-2.6-1.6-2.2 1.6-2.2-1.6-2.2 1.6-2.2-1.6-1.6 1.6z"/><path d="M9 8.5h6M9 12.5h6"/>)"},
        {QStringLiteral("products"),
         R"(<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5l8 4.5 8-4.5M12 12v9"/>)"},
        {QStringLiteral("inventory"),
         R"(<rect x="3.5" y="4" width="17" height="5" rx="1.2"/><path d="M5.5 9v9.5a1.5 1.5 0 0 0 1.5 1.5h10a1.5 1.5 0 0 0 1.5-1.5V9M10 13h4"/>)"},
        {QStringLiteral("orders"),
         R"(<rect x="5" y="4.5" width="14" height="16" rx="2"/><path d="M9 3.5h6v3H9zM9 11h6M9 15h4"/>)"},
        {QStringLiteral("draws"),
         R"(<rect x="3.5" y="7" width="17" height="13" rx="2"/><path d="M3.5 11h17M15.5 15.5h2M6.5 7l9-3.5 1.2 3.5"/>)"},
        {QStringLiteral("reports"), R"(<path d="M4 4v16h16M8.5 16v-4M12.5 16V8M16.5 16v-6"/>)"},
        {QStringLiteral("yearEnd"),
         R"(<rect x="4" y="5" width="16" height="15" rx="2"/><path d="M4 9.5h16M8.5 3.5v3M15.5 3.5v3M9 14.5l2 2 4-4"/>)"},
        {QStringLiteral("data"),
         R"(<ellipse cx="12" cy="6" rx="7" ry="2.5"/><path d="M5 6v12c0 1.4 3.1 2.5 7 2.5s7-1.1 7-2.5V6M5 12c0 1.4 3.1 2.5 7 2.5s7-1.1 7-2.5"/>)"},
        {QStringLiteral("settings"),
         R"(<path d="M4 6.5h9M17 6.5h3M4 12h3M11 12h9M4 17.5h11M19 17.5h1"/><circle cx="15" cy="6.5" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="17.5" r="2"/>)"},
        {QStringLiteral("plus"), R"(<path d="M12 5v14M5 12h14"/>)"},
        {QStringLiteral("calendar"),
         R"(<rect x="4" y="5" width="16" height="15" rx="2"/><path d="M4 9.5h16M8.5 3.5v3M15.5 3.5v3"/>)"},
        {QStringLiteral("lock"),
         R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V8a4 4 0 0 1 8 0v2.5"/>)"},
    };
    return table;
}

}  // namespace

QIcon lineIcon(const QString& name, const QColor& color, int size) {
    // Every change of the application state repaints the sidebar: draw each icon once.
    static QHash<QString, QIcon> drawn;
    // One entry per combination, such as "lock/#ff112233/18".
    const QString key = name + QLatin1Char('/') + color.name(QColor::HexArgb) + QLatin1Char('/') +
                        QString::number(size);
    if (auto cached = drawn.constFind(key); cached != drawn.constEnd()) return *cached;
    auto it = drawings().find(name);
    // An unknown name gives a null icon, and nothing is cached for it.
    if (it == drawings().end()) return {};
    const QByteArray svg =
        QByteArrayLiteral(
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke=")") +
        color.name().toLatin1() +
        QByteArrayLiteral(
            R"(" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">)") +
        QByteArray(it->second) + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At least two pixels per unit: size 18 gives 36 pixels at a ratio of 1 or 1.5, and 54 at a
    // ratio of 3.
    const int pixels = qRound(size * std::max<qreal>(ratio, 2.0));
    QPixmap pixmap(pixels, pixels);
    // A new pixmap starts with undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The painter has to release the pixmap before it is changed and copied below.
    painter.end();
    // 36 pixels for size 18 give a ratio of 2, so the icon still measures 18 units in the layout.
    pixmap.setDevicePixelRatio(static_cast<qreal>(pixels) / size);
    return *drawn.insert(key, QIcon(pixmap));
}

}  // namespace korvela::shell
