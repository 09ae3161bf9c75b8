#pragma once

#include <QWidget>

class QVariantAnimation;

namespace korvela::shell {

// The square "KOR" logo mark.
class BrandMark : public QWidget {
    Q_OBJECT

public:
    BrandMark(int size, const QColor& fill, const QColor& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_text;
};

// A thin bar that pulses while something loads.
class PulseBar : public QWidget {
    Q_OBJECT

public:
    PulseBar(const QColor& track, const QColor& fill, QWidget* parent = nullptr);
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_track;
    QColor m_fill;
    qreal m_phase = 0.0;
    QVariantAnimation* m_animation;
};

}  // namespace korvela::shell
