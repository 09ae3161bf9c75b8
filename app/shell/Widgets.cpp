/*
 * Builds labels, buttons, cards, headers and tile rows out of Qt widgets and paints the padlock
 * and the toggle by hand. Constructors tag each part with dynamic properties before it is first
 * styled; a tag that changes later goes through setStyleProperty, which has the style evaluated
 * again. TileRow works out its columns from its width and its tiles' minimum widths, and does so
 * again on a resize or a layout request. The wheel filter watches events of the whole application
 * but acts only on value fields inside its scroll area.
 */
#include "Widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "Format.h"
#include "Theme.h"

namespace korvela::shell {

QPushButton* makeButton(const QString& text, const char* variant, const char* size,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setProperty("size", QString::fromLatin1(size));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* makeLabel(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // A null role leaves the property unset, so no role selector matches the label.
    if (role) label->setProperty("role", QString::fromLatin1(role));
    return label;
}

QLabel* makeBadge(const QString& text, const char* variant, QWidget* parent) {
    QLabel* badge = makeLabel(text, "badge", parent);
    badge->setProperty("variant", QString::fromLatin1(variant));
    // Maximum makes the size hint the upper limit, so a layout with room to spare does not stretch
    // the badge beyond its text.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    widget->setProperty(name, value);
    // Qt resolves property selectors when it polishes a widget, so setProperty alone would leave
    // the old look on one already shown.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

Field::Field(const QString& label, QWidget* control, const QString& hint, QWidget* parent)
    : QWidget(parent), m_control(control) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QLabel* name = makeLabel(label, "fieldLabel", this);
    layout->addWidget(name);
    // Adding the control to this layout reparents it to the field, which from then on deletes it.
    layout->addWidget(control);
    // A screen reader names the control by the label above it, and reads the hint with it.
    name->setBuddy(control);
    // A name or description the caller has already given the control is kept.
    if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
    if (!hint.isEmpty()) {
        layout->addWidget(makeLabel(hint, "hint", this));
        if (control->accessibleDescription().isEmpty()) control->setAccessibleDescription(hint);
    }
}

Card::Card(const QString& title, const QString& description, QWidget* parent) : QFrame(parent) {
    setProperty("role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    if (!title.isEmpty()) titles->addWidget(makeLabel(title, "cardTitle", this));
    if (!description.isEmpty()) {
        QLabel* line = makeLabel(description, "description", this);
        line->setObjectName(QStringLiteral("cardDescription"));
        line->setWordWrap(true);  // a long line must not widen the page
        titles->addWidget(line);
    }
    // The stretch gives the titles all the spare width and holds the actions at the right edge.
    header->addLayout(titles, 1);
    m_actions = new QHBoxLayout;
    header->addLayout(m_actions);
    // Always owned by the card (an empty header takes no room); a header left out leaked.
    layout->addLayout(header);
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    layout->addLayout(m_content);
}

// Leaves the text's length out, so a layout may squeeze the label down to the width of four
// ellipses.
QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4,
            QLabel::minimumSizeHint().height()};
}

// Asks for the text's own width up to 200 pixels: a text 120 wide gets 120, one 350 wide gets 200.
// More comes only from the layout's spare room.
QSize ElidedLabel::sizeHint() const {
    return {std::min(QLabel::sizeHint().width(), 200), QLabel::sizeHint().height()};
}

// Replaces QLabel's painting and cuts the text anew for the current width each time, while text()
// keeps the whole string.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, box, int(alignment() | Qt::AlignVCenter), palette(),
                          isEnabled(), shown, foregroundRole());
}

PageHeader::PageHeader(const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* titleLabel = new ElidedLabel(title, this);
    titleLabel->setProperty("role", QStringLiteral("pageTitle"));
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    titles->addWidget(titleLabel);
    m_description = makeLabel(description, "description", this);
    m_description->setObjectName(QStringLiteral("pageDescription"));
    m_description->setWordWrap(true);  // wraps before the actions leave the window
    // A hidden label takes no room in the layout, so a header without a description has no gap
    // under its title.
    m_description->setVisible(!description.isEmpty());
    titles->addWidget(m_description);
    layout->addLayout(titles, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    layout->addLayout(m_actions);
}

void PageHeader::setDescription(const QString& description) {
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

void PageHeader::addAction(QWidget* action) {
    m_actions->addWidget(action);
}

namespace {

// The grid and the width sums in columnsFor and sizeHint must use the same gap, or the computed
// fit would differ from the real one.
constexpr int TILE_SPACING = 12;

}  // namespace

TileRow::TileRow(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(TILE_SPACING);
    // Its height is the grid's for the columns it has; a resize that changes them asks the
    // page for another.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TileRow::setPacked(bool packed) {
    m_packed = packed;
    const int columns = m_columns;
    // Zero gets past the early return in arrange. The same column count is passed again, so each
    // stretch set before is overwritten.
    m_columns = 0;  // arranged again with the new stretch
    arrange(std::max(columns, 1));
}

void TileRow::setMostColumns(int columns) {
    m_most = columns;
    arrange(columnsFor(width()));
}

// Starts with as many columns as the limit allows without looking at the width; a later resize or
// layout request reduces them if they do not fit.
void TileRow::addTile(QWidget* tile) {
    tile->setParent(this);
    m_tiles.push_back(tile);
    m_columns = 0;  // the new tile takes its place
    arrange(m_most > 0 ? std::min(m_most, int(m_tiles.size())) : int(m_tiles.size()));
}

// Tries the full number of columns, then half rounded up, then one. Five tiles at least 100 wide
// need 5 * 100 + 4 * 12 = 548; at width 400 that fails, but three columns need 324 and fit. At
// width 300 the result is 1. It is never below 1, even without tiles, because arrange divides by
// it.
int TileRow::columnsFor(int width) const {
    const int count = int(m_tiles.size());
    // The grid's own minimum: each column as wide as its widest tile.
    const auto fits = [&](int columns) {
        int needed = (columns - 1) * TILE_SPACING;
        for (int c = 0; c < columns; ++c) {
            int widest = 0;
            // Steps through the tiles that arrange would put in column c, so both must keep the
            // same row-by-row order.
            for (int i = c; i < count; i += columns)
                widest = std::max(widest, m_tiles[std::size_t(i)]->minimumSizeHint().width());
            needed += widest;
        }
        return needed <= width;
    };
    const int most = m_most > 0 ? std::min(m_most, count) : count;
    if (most <= 1 || fits(most)) return std::max(most, 1);
    const int half = (most + 1) / 2;
    return half > 1 && fits(half) ? half : 1;
}

// The grid remembers stretches of columns that have been emptied, so the loop runs to the larger
// of the old and new counts. Going from four columns to two, shared tiles get 1, 1, 0, 0, 0.
// Packed, only the empty column 2 gets 1 and takes up the spare width.
void TileRow::arrange(int columns) {
    // Changing the grid itself posts a layout request, which comes back here through event();
    // returning on an unchanged count ends that cycle.
    if (columns == m_columns) return;
    for (QWidget* tile : m_tiles) m_grid->removeWidget(tile);
    // Packed tiles keep their own widths, left; the others share the row.
    for (int c = 0; c <= std::max(m_columns, columns); ++c)
        m_grid->setColumnStretch(c, m_packed ? (c == columns ? 1 : 0) : (c < columns ? 1 : 0));
    // Fills row by row: with three columns, tile 4 lands in row 1, column 1.
    for (int i = 0; i < int(m_tiles.size()); ++i)
        m_grid->addWidget(m_tiles[std::size_t(i)], i / columns, i % columns);
    m_columns = columns;
    updateGeometry();
}

// The width is that of the widest single tile, so the page may narrow the row until one column is
// left; the height is that of the present arrangement.
QSize TileRow::minimumSizeHint() const {
    int widest = 0;
    for (const QWidget* tile : m_tiles) widest = std::max(widest, tile->minimumSizeHint().width());
    return {widest, m_grid->minimumSize().height()};
}

// Prefers all tiles in one row: three tiles of 100 give 336 less the last gap, 324. The max keeps
// an empty row at 0 rather than -12.
QSize TileRow::sizeHint() const {
    int wide = 0;
    for (const QWidget* tile : m_tiles) wide += tile->sizeHint().width() + TILE_SPACING;
    return {std::max(0, wide - TILE_SPACING), m_grid->sizeHint().height()};
}

void TileRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(columnsFor(width()));
}

bool TileRow::event(QEvent* event) {
    // A tile's new figure may no longer fit beside the others.
    if (event->type() == QEvent::LayoutRequest) arrange(columnsFor(width()));
    return QWidget::event(event);
}

StatCard::StatCard(const QString& label, QWidget* parent) : QFrame(parent) {
    setProperty("role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    layout->addWidget(makeLabel(label, "statLabel", this));
    auto* row = new QHBoxLayout;
    m_value = makeLabel(QStringLiteral("-"), "statValue", this);
    m_value->setObjectName(QStringLiteral("statValue"));
    m_change = makeLabel({}, nullptr, this);
    m_change->hide();
    row->addWidget(m_value);
    row->addStretch(1);
    row->addWidget(m_change);
    layout->addLayout(row);
    m_sub = makeLabel({}, "hint", this);
    m_sub->hide();
    layout->addWidget(m_sub);
}

void StatCard::setValue(const QString& value, const char* tone) {
    m_value->setText(value);
    setStyleProperty(m_value, "tone", QString::fromLatin1(tone));
}

void StatCard::setSubline(const QString& text) {
    m_sub->setText(text);
    m_sub->setVisible(!text.isEmpty());
}

// No value hides the label and leaves its old text in place. The digits are formatted without a
// sign, since the arrow shows the direction; zero gets no arrow.
void StatCard::setChange(std::optional<double> pct) {
    m_change->setVisible(pct.has_value());
    if (!pct) return;
    const QString digits =
        QString::fromStdString(domain::formatYen(std::abs(*pct), false)) + QStringLiteral("%");
    if (*pct > 0) {
        m_change->setText(QStringLiteral("↑ ") + digits);
        setStyleProperty(m_change, "tone", QStringLiteral("emerald"));
    } else if (*pct < 0) {
        m_change->setText(QStringLiteral("↓ ") + digits);
        setStyleProperty(m_change, "tone", QStringLiteral("red"));
    } else {
        m_change->setText(digits);
        setStyleProperty(m_change, "tone", QStringLiteral("muted"));
    }
}

SegmentedControl::SegmentedControl(const std::vector<std::pair<QString, QString>>& options,
                                   QWidget* parent)
    : QWidget(parent) {
    setProperty("role", QStringLiteral("segmented"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    for (const auto& [key, label] : options) {
        auto* button = new QPushButton(label, this);
        button->setProperty("role", QStringLiteral("segment"));
        button->setObjectName(QStringLiteral("segment_") + key);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // The key is copied into the handler because the options need not outlive the constructor.
        // A click on the segment already chosen emits the signal too.
        connect(button, &QPushButton::clicked, this, [this, key = key] {
            // Qt has already toggled the clicked button; this checks it again, so a second click
            // cannot leave the row without a choice.
            setCurrent(key);
            Q_EMIT currentChanged(key);
        });
        layout->addWidget(button);
        m_buttons.emplace_back(key, button);
    }
    if (!options.empty()) setCurrent(options.front().first);
}

// Emits no signal, so code can set the choice without triggering the handlers of a click. A key
// that matches no option is still stored and leaves every button unchecked.
void SegmentedControl::setCurrent(const QString& key) {
    m_current = key;
    for (auto& [k, button] : m_buttons) button->setChecked(k == key);
}

EmptyState::EmptyState(const QString& icon, const QString& title, const QString& description,
                       QWidget* action, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(6);
    QLabel* iconLabel = makeLabel(icon, "emptyTitle", this);
    iconLabel->setAlignment(Qt::AlignCenter);
    QFont f = iconLabel->font();
    f.setPixelSize(26);
    iconLabel->setFont(f);
    layout->addWidget(iconLabel);
    QLabel* titleLabel = makeLabel(title, "emptyTitle", this);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    QLabel* descriptionLabel = makeLabel(description, "description", this);
    descriptionLabel->setAlignment(Qt::AlignCenter);
    descriptionLabel->setWordWrap(true);
    layout->addWidget(descriptionLabel);
    // The layout makes the action a child of this widget; a null action is left out.
    if (action) layout->addWidget(action, 0, Qt::AlignHCenter);
}

// All measures are fractions of the box. In a box of 20 by 20 the body starts at (3, 9) and is 14
// by 10, and the shackle's ends reach down to 8.6, just above it. The painter's pen and brush stay
// changed afterwards.
void paintLock(QPainter& p, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    const QRectF body(box.left() + w * 0.15, box.top() + box.height() * 0.45, w * 0.7,
                      box.height() * 0.5);
    // The floor of 1.4 keeps the shackle visible in boxes narrower than about 13.
    p.setPen(QPen(color, std::max(1.4, w * 0.11)));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // this is the upper half of the ellipse.
    p.drawArc(
        QRectF(box.left() + w * 0.3, box.top() + box.height() * 0.08, w * 0.4, box.height() * 0.7),
        0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(body, w * 0.12, w * 0.12);
}

LockGlyph::LockGlyph(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void LockGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintLock(p, rect(), currentPalette().muted);
}

Switch::Switch(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// The ring in paintEvent depends on the focus, so gaining or losing it must repaint the whole
// switch.
void Switch::focusInEvent(QFocusEvent* event) {
    QCheckBox::focusInEvent(event);
    update();
}

void Switch::focusOutEvent(QFocusEvent* event) {
    QCheckBox::focusOutEvent(event);
    update();
}

void Switch::paintEvent(QPaintEvent*) {
    const Palette& palette = currentPalette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room around the track for the ring the keyboard's focus draws, as every field has one.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (hasFocus()) {
        p.setPen(QPen(palette.muted, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outer, outer.height() / 2, outer.height() / 2);
    }
    // At 40 by 24 the ring's box is 38 by 22 and the track 34 by 18, starting at (3, 3). The knob
    // is then 14 wide, with its left edge at 5 when off and 21 when on.
    const QRectF track = outer.adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(path, isChecked() ? palette.positive : palette.border);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - d - 2 : track.left() + 2;
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

namespace {

// Owned by the scroll area: it is deleted with the area, and Qt then drops it from the
// application's filters.
class WheelOnScrollArea : public QObject {
public:
    explicit WheelOnScrollArea(QScrollArea* area) : QObject(area), m_area(area) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // Runs for each event the application delivers to its objects, so other types leave before
        // the costlier walk up the parents.
        if (type != QEvent::Wheel && type != QEvent::Polish) return false;
        QWidget* field = valueField(watched);
        if (!field || !m_area->isAncestorOf(field)) return false;
        // Reaches fields created after keepWheelOnScrollArea has run, as Qt polishes a widget
        // before it is first shown. Returning false lets the polish go on.
        if (type == QEvent::Polish) {
            // Qt gives the focus to a wheel target before any filter sees the wheel: such
            // fields take the focus by click or Tab only.
            if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        // A field the user has entered keeps the wheel and changes its value as usual.
        if (field->hasFocus()) return false;
        // The scroll bar's copy of the event passes this filter too, but finds no value field
        // above the bar and goes through. Returning true then keeps the wheel from the field.
        QApplication::sendEvent(m_area->verticalScrollBar(), event);
        return true;
    }

private:
    // The wheel may arrive at an inner part of a field, such as a spin box's line edit, so the
    // parents are searched. The search ends at a window, so a combo box's open list still scrolls
    // by itself.
    static QWidget* valueField(QObject* object) {
        for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
            if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return w;
            if (w->isWindow()) break;
        }
        return nullptr;
    }

    QScrollArea* m_area;
};

}  // namespace

void keepWheelOnScrollArea(QScrollArea* area) {
    qApp->installEventFilter(new WheelOnScrollArea(area));
    // Fields already polished will not send that event again, so those present now are changed
    // here.
    for (QWidget* w : area->findChildren<QWidget*>())
        if ((qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) &&
            w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
}

}  // namespace korvela::shell
