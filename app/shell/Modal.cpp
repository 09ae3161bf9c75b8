#include "Modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include "Theme.h"
#include "Widgets.h"

namespace korvela::shell {

namespace {

constexpr int WINDOW_MARGIN = 24;  // between the panel and the window's edges

// Darkens the window behind a dialog and takes its clicks; a click asks the dialog to close.
class Backdrop : public QWidget {
public:
    Backdrop(QWidget* host, std::function<void()> onClick)
        : QWidget(host), m_onClick(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        m_onClick();
    }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    std::function<void()> m_onClick;
};

// Asks for the whole body's height, so the panel is as tall as its content when the
// window allows, and scrolls otherwise.
class BodyScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The width the body will have, so wrapped texts are measured at their real width.
    void setContentWidth(int width) {
        m_contentWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const int w = m_contentWidth > 0 ? m_contentWidth : content->sizeHint().width();
        const int h = content->hasHeightForWidth() ? content->heightForWidth(w)
                                                   : content->sizeHint().height();
        return {w, h + 2 * frameWidth()};
    }
    QSize minimumSizeHint() const override { return {0, 60}; }

private:
    int m_contentWidth = 0;
};

}  // namespace

Modal::Modal(const QString& title, const QString& description, bool wide, QWidget* parent)
    : QDialog(parent), m_panelWidth(wide ? 760 : 520) {
    // A child of the window, not a window of its own (QDialog makes itself one).
    setWindowFlags(Qt::Widget);
    setProperty("role", QStringLiteral("modal"));
    setAttribute(Qt::WA_StyledBackground);
    // Not modal to Qt: the window's shortcuts must keep working while a dialog is open.
    // The backdrop keeps clicks away from the window instead.
    setModal(false);
    hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = makeLabel(title, "dialogTitle", this);
    m_title->setObjectName(QStringLiteral("modalTitle"));
    m_title->setWordWrap(true);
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
    connect(close, &QPushButton::clicked, this, &Modal::requestClose);
    head->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(head);

    m_scroll = new BodyScroll(this);
    m_scroll->setObjectName(QStringLiteral("modalScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bodyWidget = new QWidget;
    m_bodyWidget->setObjectName(QStringLiteral("modalBody"));
    m_body = new QVBoxLayout(m_bodyWidget);
    m_body->setContentsMargins(0, 0, 4, 0);  // room for the scroll bar's edge
    m_body->setSpacing(12);
    m_scroll->setWidget(m_bodyWidget);
    m_bodyWidget->installEventFilter(this);
    // The wheel over a choice, number or date field not clicked into scrolls the form.
    keepWheelOnScrollArea(m_scroll);
    layout->addWidget(m_scroll, 1);

    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setSpacing(0);
    layout->addLayout(m_errorSlot);

    m_footer = new QHBoxLayout;
    m_footer->setSpacing(8);
    layout->addLayout(m_footer);

    if (parent) parent->installEventFilter(this);
}

Modal::~Modal() {
    delete m_backdrop;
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
    requestClose();
}

namespace {

Modal::CloseQuestion& closeQuestion() {
    static Modal::CloseQuestion question;
    return question;
}

}  // namespace

void Modal::setCloseQuestion(CloseQuestion question) {
    closeQuestion() = std::move(question);
}

// Every field's value in the order of the dialog's widgets: a changed, added or removed
// field changes the text.
QString Modal::fieldsText() const {
    QString text;
    for (const QWidget* w : findChildren<QWidget*>()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(w); line && !line->isReadOnly())
            text += QStringLiteral("L") + line->text() + QChar(0x1F);
        else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
            text += QStringLiteral("P") + plain->toPlainText() + QChar(0x1F);
        else if (const auto* box = qobject_cast<const QComboBox*>(w); box && !box->isEditable())
            text += QStringLiteral("C") + QString::number(box->currentIndex()) + QChar(0x1F);
        else if (const auto* check = qobject_cast<const QAbstractButton*>(w);
                 check && check->isCheckable())
            text += check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return text;
}

void Modal::markUnchanged() {
    m_opened = fieldsText();
}

void Modal::requestClose() {
    if (!closeQuestion() || !isVisible() || m_opened.isNull() || fieldsText() == m_opened) {
        Q_EMIT closeRequested();
        return;
    }
    const int answer = closeQuestion()(QStringLiteral("変更を保存せずに閉じますか？"));
    if (answer == 1) {
        Q_EMIT closeRequested();
    } else if (answer == 0 && m_defaultButton && m_defaultButton->isEnabled()) {
        m_defaultButton->click();
    }
}

QLabel* Modal::addErrorLine() {
    QLabel* error = makeLabel({}, "error", this);
    error->setObjectName(QStringLiteral("errorLabel"));
    error->setWordWrap(true);
    error->hide();
    m_errorSlot->addWidget(error);
    error->installEventFilter(this);
    return error;
}

QPushButton* Modal::addCancelAndSave(const QString& saveText) {
    m_footer->addStretch(1);
    QPushButton* cancel = makeButton(QStringLiteral("キャンセル"), "outline", "default", this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = makeButton(saveText, "default", "default", this);
    save->setObjectName(QStringLiteral("saveButton"));
    setDefaultButton(save);
    m_footer->addWidget(cancel);
    m_footer->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, &Modal::closeRequested);
    return save;
}

void Modal::place() {
    QWidget* host = parentWidget();
    if (!host || m_placing) return;
    m_placing = true;
    if (m_backdrop) m_backdrop->setGeometry(host->rect());
    const int width = std::min(m_panelWidth, host->width() - 2 * WINDOW_MARGIN);
    // The natural height for this width; more than the window allows makes the body scroll.
    setFixedWidth(width);
    const QMargins margins = layout()->contentsMargins();
    static_cast<BodyScroll*>(m_scroll)->setContentWidth(width - margins.left() - margins.right());
    layout()->invalidate();
    const int natural = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                      : layout()->totalSizeHint().height();
    const int height = std::min(natural, host->height() - 2 * WINDOW_MARGIN);
    setFixedHeight(std::max(height, 120));
    move((host->width() - width) / 2,
         std::max(WINDOW_MARGIN, (host->height() - this->height()) / 2));
    m_placing = false;
}

bool Modal::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == window() && isVisible()) {
        // Back from a confirmation box: the keyboard returns to the dialog, so Escape and
        // Enter reach it again.
        QTimer::singleShot(0, this, [this] {
            QWidget* focused = QApplication::focusWidget();
            if (isVisible() && (!focused || !isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
        });
        return false;
    }
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("errorLabel") &&
        isVisible()) {
        // The error line takes room from the body: where the body's end (the totals, the
        // last field) was in sight, it stays in sight.
        QScrollBar* bar = m_scroll->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        const QPointer<QWidget> inSight = m_inSight;
        const auto keep = [this, bar, atEnd, inSight] {
            if (inSight)
                m_scroll->ensureWidgetVisible(inSight, 0, 0);
            else if (atEnd)
                bar->setValue(bar->maximum());
        };
        // Once the body has its new height: now, or when its range changes in a moment.
        auto* watch = new QObject(this);
        connect(bar, &QScrollBar::rangeChanged, watch, keep);
        QTimer::singleShot(0, this, keep);
        QTimer::singleShot(300, watch, &QObject::deleteLater);
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    } else if (watched == m_bodyWidget && event->type() == QEvent::LayoutRequest && isVisible()) {
        // Lines added or an error shown: grow with the content, up to the window.
        m_scroll->updateGeometry();
        QTimer::singleShot(0, this, &Modal::place);
    }
    return QDialog::eventFilter(watched, event);
}

void Modal::focusFirstField() {
    if (m_initialFocus && m_initialFocus->isVisible() && m_initialFocus->isEnabled()) {
        m_initialFocus->setFocus(Qt::TabFocusReason);
        return;
    }
    for (QWidget* w = m_bodyWidget->nextInFocusChain(); w && w != m_bodyWidget;
         w = w->nextInFocusChain()) {
        if (!m_bodyWidget->isAncestorOf(w)) break;
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    for (QWidget* w : findChildren<QPushButton*>()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool Modal::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab go round the dialog's own fields and buttons, never behind it.
    const auto target = [](QWidget* w) {
        while (w->focusProxy()) w = w->focusProxy();
        return w;
    };
    QWidget* current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current)) current = this;
    QWidget* w = current;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == current) break;
        // A field's inner parts (the editor of a date field) lead back to the field itself.
        if (target(w) == target(current) || !isAncestorOf(w)) continue;
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            if (m_bodyWidget->isAncestorOf(w)) m_scroll->ensureWidgetVisible(w);
            return true;
        }
    }
    return true;
}

void Modal::keyPressEvent(QKeyEvent* event) {
    // QDialog's own default-button handling only works in a window of its own.
    if (event->matches(QKeySequence::Cancel)) {
        requestClose();
        return;
    }
    const bool enter =
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier);
    if (!enter) {
        event->ignore();
        return;
    }
    // On a focused button, Enter presses that button; in a field, the save button.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* target = focused && isAncestorOf(focused) ? focused : m_defaultButton;
    if (target && target->isVisible() && target->isEnabled()) target->click();
}

void Modal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QWidget* host = parentWidget();
    if (host && !m_backdrop) {
        m_backdrop = new Backdrop(host, [this] { requestClose(); });
        m_backdrop->setObjectName(QStringLiteral("modalBackdrop"));
        QPalette p = m_backdrop->palette();
        p.setColor(QPalette::Window, currentPalette().backdrop);
        m_backdrop->setPalette(p);
        m_backdrop->setAutoFillBackground(true);
        m_backdrop->show();
    }
    if (m_backdrop) m_backdrop->raise();
    raise();
    // Notices stay readable above the dialog and its backdrop.
    if (host)
        if (auto* toasts =
                host->findChild<QWidget*>(QStringLiteral("toastArea"), Qt::FindDirectChildrenOnly))
            toasts->raise();
    qApp->installEventFilter(this);  // fields added while open are covered too
    place();
    m_scroll->verticalScrollBar()->setValue(0);
    QTimer::singleShot(0, this, &Modal::focusFirstField);
    markUnchanged();
}

void Modal::hideEvent(QHideEvent* event) {
    qApp->removeEventFilter(this);
    delete m_backdrop;
    m_backdrop = nullptr;
    QDialog::hideEvent(event);
}

}  // namespace korvela::shell
