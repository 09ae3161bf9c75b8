#include "Modal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Theme.h"
#include "Widgets.h"

namespace korvela::shell {

Modal::Modal(const QString& title, const QString& description, bool wide, QWidget* parent)
    : QDialog(parent) {
    setProperty("role", QStringLiteral("modal"));
    setModal(true);
    setMinimumWidth(wide ? 760 : 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(14);

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = makeLabel(title, "dialogTitle", this);
    m_title->setObjectName(QStringLiteral("modalTitle"));
    m_description = makeLabel(description, "description", this);
    m_description->setWordWrap(true);
    m_description->setVisible(!description.isEmpty());
    titles->addWidget(m_title);
    titles->addWidget(m_description);
    head->addLayout(titles, 1);
    QPushButton* close = makeButton(QStringLiteral("×"), "ghost", "icon", this);
    close->setObjectName(QStringLiteral("modalCloseButton"));
    close->setAccessibleName(QStringLiteral("閉じる"));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &Modal::closeRequested);
    head->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(head);

    auto* content = new QWidget(this);
    m_content = content;
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("modalScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll, 1);

    m_footer = new QHBoxLayout;
    m_footer->setSpacing(8);
    layout->addLayout(m_footer);
}

void Modal::setTitle(const QString& title) {
    m_title->setText(title);
    setWindowTitle(title);
}

void Modal::setDescription(const QString& description) {
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

void Modal::reject() {
    Q_EMIT closeRequested();
}

void Modal::showEvent(QShowEvent* event) {
    // Tall enough for the content, scrolling beyond what the screen allows.
    m_scroll->setMinimumHeight(std::min(m_content->sizeHint().height() + 2, 620));
    QDialog::showEvent(event);
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window && !m_backdrop) {
        m_backdrop = new QWidget(window);
        m_backdrop->setObjectName(QStringLiteral("modalBackdrop"));
        QPalette p = m_backdrop->palette();
        p.setColor(QPalette::Window, currentPalette().backdrop);
        m_backdrop->setPalette(p);
        m_backdrop->setAutoFillBackground(true);
        m_backdrop->setGeometry(window->rect());
        m_backdrop->show();
        m_backdrop->raise();
    }
}

void Modal::hideEvent(QHideEvent* event) {
    delete m_backdrop;
    m_backdrop = nullptr;
    QDialog::hideEvent(event);
}

}  // namespace korvela::shell
