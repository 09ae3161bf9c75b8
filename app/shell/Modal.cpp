#include "Modal.h"

#include <QHBoxLayout>
#include <QMouseEvent>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "Theme.h"
#include "Widgets.h"

namespace korvela::shell {

namespace {

// Darkens the window behind a dialog and takes its clicks; a click asks the dialog to close.
class Backdrop : public QWidget {
public:
    Backdrop(QWidget* window, std::function<void()> onClick)
        : QWidget(window), m_onClick(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

}  // namespace

Modal::Modal(const QString& title, const QString& description, bool wide, QWidget* parent)
    : QDialog(parent) {
    setProperty("role", QStringLiteral("modal"));
    // Not modal to Qt: the window's shortcuts must keep working while a dialog is open.
    // The backdrop keeps clicks away from the window instead.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    // The dialog grows with its content (lines added to a form, an error shown).
    layout->setSizeConstraint(QLayout::SetMinimumSize);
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
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &Modal::closeRequested);
    head->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(head);

    m_body = new QVBoxLayout;
    m_body->setSpacing(12);
    layout->addLayout(m_body, 1);

    // Keeps the panel at its width; the layout decides the dialog's minimum size.
    auto* strut = new QWidget(this);
    strut->setFixedHeight(0);
    strut->setMinimumWidth(wide ? 716 : 476);
    layout->addWidget(strut);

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

QLabel* Modal::addErrorLine() {
    QLabel* error = makeLabel({}, "error", this);
    error->setObjectName(QStringLiteral("errorLabel"));
    error->hide();
    m_body->addWidget(error);
    return error;
}

QPushButton* Modal::addCancelAndSave(const QString& saveText) {
    m_footer->addStretch(1);
    QPushButton* cancel = makeButton(QStringLiteral("キャンセル"), "outline", "default", this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    QPushButton* save = makeButton(saveText, "default", "default", this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    m_footer->addWidget(cancel);
    m_footer->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, &Modal::closeRequested);
    return save;
}

void Modal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window && !m_backdrop) {
        m_backdrop = new Backdrop(window, [this] { Q_EMIT closeRequested(); });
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
