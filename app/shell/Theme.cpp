/*
 * Holds the current colours and applies them to the whole application. installTheme() stores the
 * palette for the theme it is given, then sets it twice on the application: as a QPalette, and as
 * the style sheet that styleSheetFor() fills in from a template. Widgets that paint themselves
 * read the same colours through currentPalette(), so installTheme() has to run before they ask for
 * them. Style and font are set just once, on the first call that finds a QApplication.
 */
#include "Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

// Outside any namespace, as the resource macro needs.
static bool initShellResources() {
    // Takes the base name of the .qrc file. The function returns a value so that a static variable
    // can run it once.
    Q_INIT_RESOURCE(shell);
    return true;
}

namespace korvela::shell {

namespace {

// Dark until the first installTheme(), so currentPalette() has colours to give even before that.
Palette g_palette = Palette::dark();

// Writes a colour the way style sheets take it, with alpha from 0 to 255: opaque white becomes
// rgba(255,255,255,255).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

}  // namespace

// The reference stays valid when the theme changes and then shows the new colours; a colour copied
// from it keeps the old value.
const Palette& currentPalette() {
    return g_palette;
}

// Depends on p alone, not on the current palette. A more specific selector wins over a general one
// wherever it stands, which is why the nav rules may come before the plain QPushButton rules;
// between equally specific ones the later wins. Rules such as [filled="true"] match dynamic
// properties, and Qt does not look at them again by itself when a property changes, so the widget
// must be restyled.
QString styleSheetFor(const Palette& p) {
    // Names with @ are filled in below. A focused button gets a border of 2px for 1px, and its
    // padding shrinks by 1px so that the text does not move: 1 + 7 and 2 + 6 both make 8 at the
    // top, 1 + 14 and 2 + 13 both make 15 at the side. The small and icon sizes do the same with
    // their own numbers, so a change to one padding needs the matching change in its focus rule.
    QString css = QStringLiteral(R"(
QWidget { color: @text; font-size: 13px; }
QMainWindow, #rootStack, #pageArea, #pageScroll, #pageScroll > QWidget > QWidget { background: @background; }
QToolTip { background: @surface; color: @text; border: 1px solid @border; padding: 4px 6px; }

#sidebar { background: @sidebar; border-right: 1px solid @border; }
#sidebarCompany { font-size: 14px; font-weight: 600; }
#sidebarSub, #sidebarFoot { color: @muted; font-size: 11px; }
QPushButton[role="nav"] { text-align: left; padding: 7px 10px; border: none; border-radius: 8px;
    background: transparent; color: @muted; font-size: 13px; }
QPushButton[role="syncIndicator"] { text-align: left; background: transparent; border: 1px solid @border;
  border-radius: 10px; min-height: 36px; }
QPushButton[role="syncIndicator"]:hover { background: @surfaceAlt; }
QPushButton[role="syncIndicator"][active="true"] { border-color: @positive; }
QLabel[role="syncTitle"] { font-size: 12px; font-weight: 600; }
QPushButton[role="nav"]:hover { background: @surfaceAlt; color: @text; }
QPushButton[role="nav"]:checked { background: @surfaceAlt; color: @text; font-weight: 600; }

QPushButton { border-radius: 8px; padding: 7px 14px; border: 1px solid @border; background: @surface; color: @text; }
QPushButton:hover { background: @surfaceAlt; }
QPushButton:disabled { color: @muted; }
QPushButton[variant="default"] { background: @primary; color: @primaryText; border: 1px solid @primary; font-weight: 600; }
QPushButton[variant="default"]:hover { background: @primaryHover; }
QPushButton[variant="default"]:disabled { background: @border; border-color: @border; color: @muted; }
QPushButton[variant="secondary"] { background: @surfaceAlt; border: 1px solid @surfaceAlt; }
QPushButton[variant="ghost"] { background: transparent; border: 1px solid transparent; }
QPushButton[variant="ghost"]:hover { background: @surfaceAlt; }
QPushButton[variant="destructive"] { background: @negative; border: 1px solid @negative; color: #ffffff; font-weight: 600; }
QPushButton[variant="success"] { background: @positive; border: 1px solid @positive; color: #ffffff; font-weight: 600; }
QPushButton[variant="link"] { background: transparent; border: none; color: @info; padding: 0; }
QPushButton[size="small"] { padding: 4px 10px; font-size: 12px; }
QPushButton[size="large"] { padding: 10px 20px; font-size: 14px; }
QPushButton[size="icon"] { padding: 4px; min-width: 26px; max-width: 26px; }
QPushButton#quickAddButton { text-align: left; padding: 8px 12px; }
QPushButton:focus { border: 2px solid @focus; padding: 6px 13px; }
QPushButton[variant="default"]:focus, QPushButton[variant="destructive"]:focus,
QPushButton[variant="success"]:focus { border: 2px solid @focus; }
QPushButton[size="small"]:focus { padding: 3px 9px; }
QPushButton[size="icon"]:focus { padding: 3px; }

QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDateEdit {
    background: @surface; border: 1px solid @border; border-radius: 8px; padding: 6px 9px;
    selection-background-color: @selection; selection-color: @selectionText; }
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QDateEdit:focus { border: 1px solid @muted; }
QLineEdit[invalid="true"] { border: 1px solid @negative; }
QComboBox::drop-down, QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; border: none; width: 24px; }
QComboBox::down-arrow, QDateEdit::down-arrow { image: url(:/korvela/chevron-@arrow.png); width: 10px; height: 10px; }
QCalendarWidget QAbstractItemView { selection-background-color: @selection; selection-color: @selectionText; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @border; outline: none;
    selection-background-color: @selection; selection-color: @selectionText; }
QComboBox QAbstractItemView::item { padding: 5px 8px; min-height: 20px; }
QComboBox QAbstractItemView::item:selected { background: @selection; color: @selectionText; }
QLabel[role="fieldLabel"] { color: @muted; font-size: 12px; font-weight: 600; }
QLabel[role="hint"], QLabel[role="description"] { color: @muted; font-size: 12px; }
QLabel[role="pageTitle"] { font-size: 22px; font-weight: 700; }
QLabel[role="cardTitle"] { font-size: 14px; font-weight: 600; }
QLabel[role="dialogTitle"] { font-size: 16px; font-weight: 700; }
QLabel[role="statLabel"] { color: @muted; font-size: 12px; }
QLabel[role="statValue"] { font-size: 22px; font-weight: 700; }
QLabel[tone="emerald"] { color: @positive; }
QLabel[tone="red"], QLabel[role="error"] { color: @negative; }
QLabel[tone="orange"] { color: @warning; }
QLabel[tone="muted"] { color: @muted; }
QLabel[role="logoPreview"] { background: @surfaceAlt; border: 1px solid @border; border-radius: 10px;
    font-size: 16px; font-weight: 700; color: @muted; }
QLabel[role="emptyTitle"] { font-size: 14px; font-weight: 600; }

QFrame[role="card"] { background: @surface; border: 1px solid @border; border-radius: 12px; }
QFrame[role="card"][tone="emerald"] { border-color: @positive; }
QFrame[role="card"][tone="red"] { border-color: @negative; }
QFrame[role="summary"] { background: @surfaceAlt; border-radius: 10px; }
QFrame[role="divider"] { background: @border; max-height: 1px; min-height: 1px; }

QLabel[role="badge"] { border-radius: 9px; padding: 1px 8px; font-size: 11px; font-weight: 600;
    background: @surfaceAlt; color: @text; }
QLabel[role="badge"][variant="success"] { color: @positive; }
QLabel[role="badge"][variant="danger"] { color: @negative; }
QLabel[role="badge"][variant="warning"] { color: @warning; }
QLabel[role="badge"][variant="neutral"] { color: @muted; }
QLabel[role="badge"][variant="outline"] { background: transparent; border: 1px solid @border; }

QWidget[role="segmented"] { background: @surfaceAlt; border-radius: 8px; }
QPushButton[role="segment"] { border: none; background: transparent; color: @muted; padding: 5px 12px; border-radius: 6px; }
QPushButton[role="segment"]:checked { background: @surface; color: @text; font-weight: 600; }

QDialog[role="modal"] { background: @surface; border: 1px solid @border; border-radius: 14px; }
#modalScroll, #modalBody { background: transparent; }
QMenu { background: @surface; border: 1px solid @border; border-radius: 8px; padding: 4px; }
QMenu::item { padding: 7px 18px 7px 12px; border-radius: 6px; }
QMenu::item:selected { background: @selection; color: @selectionText; }

QFrame[role="toast"] { background: @surface; border: 1px solid @border; border-radius: 10px; }
QFrame[role="toast"][kind="success"] { border: 1px solid @positive; }
QFrame[role="toast"][kind="error"] { border: 1px solid @negative; }
QLabel[role="toastTitle"] { font-weight: 600; }
QLabel[role="toastIcon"][kind="success"] { color: @positive; }
QLabel[role="toastIcon"][kind="error"] { color: @negative; }
QLabel[role="toastIcon"][kind="info"] { color: @info; }

QFrame[role="progressTrack"] { background: @surfaceAlt; border-radius: 3px; }
QFrame[role="progressStep"] { background: @surfaceAlt; border-radius: 2px; }
QFrame[role="progressStep"][filled="true"] { background: @primary; }
QPushButton[role="choiceRow"] { text-align: left; padding: 10px 12px; }
QPushButton[role="choiceRow"]:checked { border: 1px solid @text; background: @surfaceAlt; }

QTableWidget, QTableView { background: @surface; border: none; gridline-color: @border; alternate-background-color: @surfaceAlt; }
QHeaderView::section { background: @surface; color: @muted; border: none; border-bottom: 1px solid @border; padding: 6px 8px; font-size: 12px; font-weight: 600; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border; border-radius: 4px; min-height: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @border; border-radius: 4px; min-width: 30px; }
QCheckBox::indicator { width: 16px; height: 16px; }
)");
    // Moves the hover colour away from the end of the scale the primary colour is near.
    // darker(112) divides the brightness by 1.12, so white goes from 255 to about 228;
    // lighter(160) multiplies it by 1.6, so a grey of 40 goes to 64.
    const QColor hover =
        p.primary.lightness() > 128 ? p.primary.darker(112) : p.primary.lighter(160);
    // The order matters, because the names are replaced as plain text: a name that starts with
    // another must come before it. With @primary first, @primaryHover would turn into a colour
    // followed by the word Hover, and the rule would break. The same holds for @surfaceAlt and
    // @surface, and for @selectionText and @selection.
    const std::pair<const char*, QColor> roles[] = {
        {"@primaryHover", hover},
        {"@primaryText", p.primaryText},
        {"@background", p.background},
        {"@sidebar", p.sidebar},
        {"@surfaceAlt", p.surfaceAlt},
        {"@surface", p.surface},
        {"@border", p.border},
        {"@text", p.text},
        {"@muted", p.muted},
        {"@primary", p.primary},
        {"@positive", p.positive},
        {"@negative", p.negative},
        {"@warning", p.warning},
        {"@info", p.info},
        {"@selectionText", p.selectionText},
        {"@selection", p.selection},
        {"@focus", p.focus},
    };
    // Replaces every occurrence of the name. The inserted text holds no @, so a later round cannot
    // change it; a name missing from the table would stay in the sheet as it is.
    for (const auto& [name, color] : roles) css.replace(QLatin1String(name), rgba(color));
    // Not a colour but part of a file name: a background of lightness 20 gives chevron-dark.png,
    // one of 240 gives chevron-light.png.
    css.replace(QLatin1String("@arrow"),
                p.background.lightness() < 128 ? QLatin1String("dark") : QLatin1String("light"));
    return css;
}

// Can be called again to switch themes; the resources, the style and the font are then left as
// they are.
void installTheme(const QString& resolvedTheme) {
    // The resources of a static library are registered by hand.
    static const bool resources = initShellResources();
    (void)resources;
    // Stored before the check for an application, so currentPalette() is right even when there is
    // none to style.
    g_palette = Palette::forTheme(resolvedTheme);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    static bool fontSet = false;
    if (!fontSet) {
        // Set before the search, so the fonts are looked for once even if none of them is
        // installed.
        fontSet = true;
        // Fusion is drawn by Qt itself and follows the palette, so the colours set below take
        // effect on each platform. The application takes ownership of the style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // In order of preference: the first installed family wins, so a machine with the last two
        // gets Hiragino Sans. With none of them, Qt's default font stays.
        for (const char* family : {"Noto Sans CJK JP", "Hiragino Sans", "Yu Gothic UI"}) {
            if (QFontDatabase::families().contains(QLatin1String(family))) {
                QFont font{QString::fromLatin1(family)};
                // The same size as the general QWidget rule in the style sheet; change both
                // together.
                font.setPixelSize(13);
                QApplication::setFont(font);
                break;
            }
        }
    }
    // Covers what the style sheet does not reach, such as parts the style draws from the palette.
    // setColor() without a group sets the active, inactive and disabled colours alike, so the
    // dimmed text of a disabled button comes from the sheet's :disabled rule, not from here.
    QPalette palette;
    palette.setColor(QPalette::Window, g_palette.background);
    palette.setColor(QPalette::WindowText, g_palette.text);
    palette.setColor(QPalette::Base, g_palette.surface);
    palette.setColor(QPalette::AlternateBase, g_palette.surfaceAlt);
    palette.setColor(QPalette::Text, g_palette.text);
    palette.setColor(QPalette::Button, g_palette.surface);
    palette.setColor(QPalette::ButtonText, g_palette.text);
    palette.setColor(QPalette::PlaceholderText, g_palette.muted);
    // The same pair the sheet uses for @selection and @selectionText, so selected text looks alike
    // in widgets with and without a rule.
    palette.setColor(QPalette::Highlight, g_palette.selection);
    palette.setColor(QPalette::HighlightedText, g_palette.selectionText);
    palette.setColor(QPalette::ToolTipBase, g_palette.surface);
    palette.setColor(QPalette::ToolTipText, g_palette.text);
    QApplication::setPalette(palette);
    // Made from the palette stored above. Setting it on the application restyles the widgets that
    // already exist, so a switch shows without rebuilding them.
    app->setStyleSheet(styleSheetFor(g_palette));
}

}  // namespace korvela::shell
