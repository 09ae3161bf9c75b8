#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QPainter;

// The building blocks every screen shares. Their look comes from the application
// stylesheet through the dynamic properties "variant", "size", "role" and "tone".
namespace korvela::shell {

// variant: default, secondary, outline, ghost, destructive, success, link;
// size: default, small, large, icon.
QPushButton* makeButton(const QString& text, const char* variant = "default",
                        const char* size = "default", QWidget* parent = nullptr);
QLabel* makeLabel(const QString& text, const char* role = nullptr, QWidget* parent = nullptr);
// variant: default, success, danger, warning, neutral, outline.
QLabel* makeBadge(const QString& text, const char* variant = "default", QWidget* parent = nullptr);
// Re-applies the stylesheet after a dynamic property changed.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

// The wheel over a choice, number or date field inside `area` that the user has not
// clicked or tabbed into scrolls the area instead of changing the field's value.
void keepWheelOnScrollArea(QScrollArea* area);

// A label above its control, with an optional hint below.
class Field : public QWidget {
    Q_OBJECT
public:
    Field(const QString& label, QWidget* control, const QString& hint = {},
          QWidget* parent = nullptr);
    QWidget* control() const { return m_control; }

private:
    QWidget* m_control;
};

// A one-line label that a long text cannot widen: it ends in "…" where it must be cut and
// then shows the whole text as its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(const QString& title = {}, const QString& description = {},
                  QWidget* parent = nullptr);
    QVBoxLayout* content() const { return m_content; }
    QHBoxLayout* headerActions() const { return m_actions; }

private:
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
};

class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, const QString& description = {},
                        QWidget* parent = nullptr);
    void addAction(QWidget* action);
    void setDescription(const QString& description);

private:
    QLabel* m_description;
    QHBoxLayout* m_actions;
};

// A figure with its label, an optional line below and an optional change in percent.
class StatCard : public QFrame {
    Q_OBJECT
public:
    explicit StatCard(const QString& label, QWidget* parent = nullptr);
    // tone: default, emerald, red, orange
    void setValue(const QString& value, const char* tone = "default");
    void setSubline(const QString& text);
    void setChange(std::optional<double> pct);

private:
    QLabel* m_value;
    QLabel* m_sub;
    QLabel* m_change;
};

// Tiles side by side while they fit the width, else half of them (then one) to a row: a
// figure is never cut, and a long one does not widen the page.
class TileRow : public QWidget {
    Q_OBJECT
public:
    explicit TileRow(QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    // Tiles at their own width from the left, rather than sharing the row's width.
    void setPacked(bool packed);
    // At most this many to a row (then half as many, then one); 0 for all of them.
    void setMostColumns(int columns);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int columnsFor(int width) const;
    void arrange(int columns);

    QGridLayout* m_grid;
    std::vector<QWidget*> m_tiles;
    int m_columns = 0;
    int m_most = 0;
    bool m_packed = false;
};

// A row of mutually exclusive options with the chosen one highlighted.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const std::vector<std::pair<QString, QString>>& options,
                     QWidget* parent = nullptr);
    QString current() const { return m_current; }
    void setCurrent(const QString& key);

Q_SIGNALS:
    void currentChanged(const QString& key);

private:
    std::vector<std::pair<QString, QPushButton*>> m_buttons;
    QString m_current;
};

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& icon, const QString& title, const QString& description,
               QWidget* action = nullptr, QWidget* parent = nullptr);
};

// A padlock, for locked pages.
class LockGlyph : public QWidget {
    Q_OBJECT
public:
    explicit LockGlyph(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Paints a padlock centred in `box`.
void paintLock(QPainter& painter, const QRectF& box, const QColor& color);

// An on/off toggle.
class Switch : public QCheckBox {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace korvela::shell
