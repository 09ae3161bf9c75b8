#include "StartupScreen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "BrandMark.h"

namespace korvela::shell {

namespace {

QLabel* makeLabel(QWidget* parent, const QString& name, const QColor& color, int pixelSize,
                  QFont::Weight weight) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    label->setFont(f);
    return label;
}

}  // namespace

StartupScreen::StartupScreen(const Palette& palette, QWidget* parent)
    : QWidget(parent), m_bar(new PulseBar(palette.border, palette.text, this)) {
    setObjectName(QStringLiteral("startupScreen"));
    QPalette background = this->palette();
    background.setColor(QPalette::Window, palette.background);
    setPalette(background);
    setAutoFillBackground(true);

    auto* mark = new BrandMark(64, palette.primary, palette.primaryText, this);
    QLabel* caption =
        makeLabel(this, QStringLiteral("startupCaption"), palette.text, 18, QFont::DemiBold);
    caption->setText(QStringLiteral("KORVELA Finance"));
    m_errorTitle =
        makeLabel(this, QStringLiteral("startupErrorTitle"), palette.negative, 14, QFont::DemiBold);
    m_errorDetail =
        makeLabel(this, QStringLiteral("startupErrorDetail"), palette.muted, 12, QFont::Normal);
    m_errorDetail->setWordWrap(true);
    m_errorDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorDetail->setMaximumWidth(560);
    m_errorTitle->hide();
    m_errorDetail->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(mark, 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(caption);
    layout->addSpacing(16);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addSpacing(28);
    layout->addWidget(m_errorTitle);
    layout->addSpacing(6);
    layout->addWidget(m_errorDetail, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void StartupScreen::showError(const QString& title, const QString& detail) {
    m_bar->stop();
    m_errorTitle->setText(title);
    m_errorDetail->setText(detail);
    m_errorTitle->show();
    m_errorDetail->show();
}

}  // namespace korvela::shell
