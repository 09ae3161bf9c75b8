/*
 * Shows the start-up view: brand mark, caption and a moving bar, and the reason in place of the
 * bar when the start fails. The constructor creates the error labels and the quit button hidden;
 * showError() stops the bar, fills the labels and reveals them. Colours come from the palette
 * passed in and are set at construction.
 */
#include "StartupScreen.h"

#include <QPushButton>

#include <QLabel>
#include <QVBoxLayout>

#include "BrandMark.h"

namespace korvela::shell {

namespace {

// Sets colour and size through the label's own palette and font; WindowText is the role QLabel
// draws its text in.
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
    // The parameter hides QWidget::palette(), hence this->. The Window colour is painted because
    // autoFillBackground is turned on; a child widget otherwise lets its parent show through.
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
    m_errorFile =
        makeLabel(this, QStringLiteral("startupErrorFile"), palette.muted, 12, QFont::Normal);
    m_errorAdvice =
        makeLabel(this, QStringLiteral("startupErrorAdvice"), palette.text, 12, QFont::Normal);
    m_errorAdvice->setText(QStringLiteral(
        "ファイルは変更していません。バックアップから戻すには、アプリを終了してから、同じフォルダの"
        " backups にあるバックアップをこの場所へコピーしてください。空の状態で始めるには、この"
        "ファイルを別の場所へ移してから起動し直してください。"));
    // A fixed width lets the wrapped texts take the height they need.
    for (QLabel* label : {m_errorDetail, m_errorFile, m_errorAdvice}) {
        label->setWordWrap(true);
        // Lets the user copy the reason and the file path.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFixedWidth(560);
        label->hide();
    }
    m_errorTitle->hide();
    m_quit = new QPushButton(QStringLiteral("終了する"), this);
    m_quit->setObjectName(QStringLiteral("startupQuitButton"));
    m_quit->hide();
    connect(m_quit, &QPushButton::clicked, this, [this] {
        // Read at the click, so it may be set after construction; calling an empty std::function
        // would throw.
        if (onQuit) onQuit();
    });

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
    layout->addSpacing(6);
    layout->addWidget(m_errorFile, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_errorAdvice, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(m_quit, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Without a file path, the path line and the advice stay hidden, since the advice speaks of that
// file; the quit button shows in either case. The texts are set before the heights are asked for,
// because heightForWidth() depends on them and on the fixed width of 560.
void StartupScreen::showError(const QString& title, const QString& detail,
                              const QString& filePath) {
    m_bar->stop();
    m_bar->hide();
    m_errorTitle->setText(title);
    m_errorDetail->setText(detail);
    m_errorFile->setText(QStringLiteral("データベース: ") + filePath);
    m_errorTitle->show();
    m_errorDetail->show();
    m_errorFile->setVisible(!filePath.isEmpty());
    m_errorAdvice->setVisible(!filePath.isEmpty());
    m_quit->show();
    // A layout gives an aligned label its one-line height: ask for the wrapped height.
    for (QLabel* label : {m_errorDetail, m_errorFile, m_errorAdvice})
        label->setMinimumHeight(label->heightForWidth(label->width()));
}

}  // namespace korvela::shell
