/*
 * Paints two small fixed-size widgets by hand, a logo square and a loading bar. The square is
 * static and scales its corners and text from its size. The bar is driven by a looping animation
 * whose value is stored as a phase from 0 to 1, and each new value asks for a repaint that turns
 * the phase into width and opacity.
 */
#include "BrandMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace korvela::shell {

BrandMark::BrandMark(int size, const QColor& fill, const QColor& text, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_text(text) {
    setObjectName(QStringLiteral("brandMark"));
    setFixedSize(size, size);
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath square;
    square.addRoundedRect(box, box.width() * 0.22, box.height() * 0.22);
    p.fillPath(square, m_fill);
    QFont f = font();
    // At size 34 the text is qRound(10.2) = 10 pixels high and the corner radius is 7.48.
    f.setPixelSize(qRound(box.height() * 0.3));
    f.setBold(true);
    p.setFont(f);
    p.setPen(m_text);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("KOR"));
}

PulseBar::PulseBar(const QColor& track, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_track(track), m_fill(fill), m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("pulseBar"));
    setFixedSize(160, 4);
    m_animation->setStartValue(0.0);
    // Rising to 1 halfway and back to 0 makes the end equal the start, so the endless loop has no
    // jump.
    m_animation->setKeyValueAt(0.5, 1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(1400);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
    m_animation->start();
}

void PulseBar::stop() {
    m_animation->stop();
    // Phase 0 leaves a resting bar, not an empty one.
    m_phase = 0.0;
    update();
}

void PulseBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2.0;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    p.fillPath(trackPath, m_track);

    QColor fill = m_fill;
    fill.setAlphaF(0.3 + 0.7 * m_phase);
    // Phase 0 gives 0.3 × 160 = 48 pixels, starting at x = 56; phase 1 fills all 160. The fill
    // therefore grows from the centre.
    const qreal w = track.width() * (0.3 + 0.7 * m_phase);
    QPainterPath fillPath;
    fillPath.addRoundedRect(QRectF((track.width() - w) / 2.0, 0, w, track.height()), radius,
                            radius);
    p.fillPath(fillPath, fill);
}

}  // namespace korvela::shell
