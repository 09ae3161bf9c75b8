/*
 * Keeps short notices for a limited time and draws them as cards, normally in the window's lower
 * right corner. ToastStore owns the list and emits changed() when a notice is added, expires or is
 * removed; ToastArea then discards its cards and builds new ones from the store. A click on a card
 * goes back to the store by id, so the list stays the single source. place() measures the cards
 * and looks for a spot clear of an open dialog.
 */
#include "Toasts.h"

#include <QChildEvent>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Modal.h"
#include "Widgets.h"

namespace korvela::shell {

namespace {

constexpr int TOAST_WIDTH = 340;
constexpr int MARGIN = 20;

// Draws one notice. It keeps the id, not a reference to the Toast, because the store's list can
// move or drop the entry while the card exists. place() finds the cards by their object name.
class ToastCard : public QFrame {
public:
    ToastCard(const Toast& toast, ToastStore& store, QWidget* parent)
        : QFrame(parent), m_id(toast.id), m_store(store) {
        setObjectName(QStringLiteral("toast"));
        setProperty("role", QStringLiteral("toast"));
        setProperty("kind", toast.type);
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(TOAST_WIDTH);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(10);
        const QString icon = toast.type == QLatin1String("success") ? QStringLiteral("✓")
                             : toast.type == QLatin1String("error") ? QStringLiteral("!")
                                                                    : QStringLiteral("i");
        QLabel* iconLabel = makeLabel(icon, "toastIcon", this);
        iconLabel->setProperty("kind", toast.type);
        QFont f = iconLabel->font();
        f.setBold(true);
        f.setPixelSize(15);
        iconLabel->setFont(f);
        iconLabel->setAlignment(Qt::AlignTop);
        layout->addWidget(iconLabel);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = makeLabel(toast.title, "toastTitle", this);
        title->setObjectName(QStringLiteral("toastTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        if (!toast.description.isEmpty()) {
            QLabel* description = makeLabel(toast.description, "description", this);
            description->setObjectName(QStringLiteral("toastDescription"));
            description->setWordWrap(true);
            texts->addWidget(description);
        }
        layout->addLayout(texts, 1);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        // Removing the notice makes rebuild() delete this card, so that waits until the press
        // handler has returned. The timer belongs to the store and carries the id by value,
        // needing nothing from the card.
        QTimer::singleShot(0, &m_store, [store = &m_store, id = m_id] { store->remove(id); });
    }

private:
    int m_id;
    ToastStore& m_store;
};

}  // namespace

ToastStore::ToastStore(int lifetimeMs, QObject* parent)
    : QObject(parent),
      m_lifetimeMs(lifetimeMs),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// Drops the notices whose time has come. Each one starts its own timer in showToast(), so a call
// that finds nothing due, for instance after a click removed the notice, is normal.
void ToastStore::expireDue() {
    const qint64 now = m_now();
    const auto before = m_toasts.size();
    std::erase_if(m_toasts, [now](const Toast& t) { return t.expiresAt <= now; });
    // A timer that fired a little early looks again when the next notice is due.
    qint64 next = 0;
    for (const Toast& t : m_toasts)
        if (next == 0 || t.expiresAt < next) next = t.expiresAt;
    // With a lifetime of 5000 and a notice due at 10000, a timer firing at 9998 looks again after
    // 2 ms. A wait of the full lifetime is left to the timer showToast() starts for that notice.
    if (next > 0 && next - now < m_lifetimeMs)
        QTimer::singleShot(int(std::max<qint64>(1, next - now)), Qt::PreciseTimer, this,
                           &ToastStore::expireDue);
    if (m_toasts.size() != before) Q_EMIT changed();
}

int ToastStore::showToast(const QString& type, const QString& title, const QString& description) {
    const int id = m_nextId++;
    m_toasts.push_back({id, type, title, description, m_now() + m_lifetimeMs});
    m_history.push_back(m_toasts.back());
    // The history keeps notices after they leave the screen, up to 200: the 201st pushes out the
    // oldest.
    if (m_history.size() > 200) m_history.erase(m_history.begin());
    QTimer::singleShot(m_lifetimeMs, Qt::PreciseTimer, this, &ToastStore::expireDue);
    Q_EMIT changed();
    return id;
}

// An id that is unknown or already expired changes nothing and emits nothing, so a second click on
// the same card has no effect.
void ToastStore::remove(int id) {
    const auto before = m_toasts.size();
    std::erase_if(m_toasts, [id](const Toast& t) { return t.id == id; });
    if (m_toasts.size() != before) Q_EMIT changed();
}

// The parent must not be null: its size and its child dialogs decide where the notices go. The
// closing rebuild() shows notices already in the store.
ToastArea::ToastArea(ToastStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("toastArea"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    parent->installEventFilter(this);
    for (QObject* child : parent->children())
        if (qobject_cast<Modal*>(child)) child->installEventFilter(this);
    connect(&m_store, &ToastStore::changed, this, &ToastArea::rebuild);
    rebuild();
}

bool ToastArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) place();
        // A dialog opened over the window: the notices keep clear of its buttons.
        if (event->type() == QEvent::ChildAdded)
            if (auto* dialog = qobject_cast<Modal*>(static_cast<QChildEvent*>(event)->child()))
                dialog->installEventFilter(this);
        return false;
    }
    // A filter sees an event before the dialog itself handles it, so placing waits for the event
    // loop, when the dialog has settled.
    if (qobject_cast<Modal*>(watched) &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
         event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        isVisible())
        QTimer::singleShot(0, this, &ToastArea::place);
    return false;
}

void ToastArea::rebuild() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The cards are deleted at once, not with deleteLater(), or place() would still find the old
    // ones and count their height.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Toast& toast : m_store.toasts())
        layout->addWidget(new ToastCard(toast, m_store, this));
    setVisible(!m_store.toasts().empty());
    place();
    raise();
}

void ToastArea::place() {
    const QWidget* host = parentWidget();
    // Also sets the width on the cards, so the last call decides how they are drawn. Two cards 60
    // high with a spacing of 10 give 130.
    const auto heightAt = [this](int width) {
        int height = 0;
        for (QWidget* card :
             findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
            if (height > 0) height += layout()->spacing();
            card->setFixedWidth(width);
            // Wrapped texts grow the card: its height at its width, not its one-line hint.
            height +=
                card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        }
        return height;
    };
    int width = TOAST_WIDTH;
    int height = heightAt(width);
    // In a window of 1000 by 700, cards 130 high in total start at x 640 and y 550.
    QRect area(host->width() - width - MARGIN, host->height() - height - MARGIN, width, height);
    // An open dialog keeps its buttons in sight: the notices stand beside it, narrower where
    // they must, or else above everything at the window's top.
    for (QObject* child : host->children()) {
        auto* dialog = qobject_cast<Modal*>(child);
        if (!dialog || !dialog->isVisible() || !area.intersects(dialog->geometry())) continue;
        const QRect d = dialog->geometry();
        constexpr int NARROWEST = 200;
        // QRect::right() is the last pixel inside, hence the extra 1. In a window 1000 wide, a
        // dialog from 250 to 749 leaves 1000 - 749 - 1 - 40 = 210, enough for cards 210 wide at x
        // 770.
        const int right = host->width() - d.right() - 1 - 2 * MARGIN;
        const int left = d.left() - 2 * MARGIN;
        if (right >= NARROWEST || left >= NARROWEST) {
            width = std::min(TOAST_WIDTH, right >= NARROWEST ? right : left);
            // Narrower cards wrap into more lines, so the height is measured again before the area
            // is set from the bottom edge.
            height = heightAt(width);
            const int x = right >= NARROWEST ? host->width() - width - MARGIN : MARGIN;
            area = QRect(x, host->height() - height - MARGIN, width, height);
        } else {
            // A dialog from 200 to 799 in that window leaves 160 on either side, below 200, so the
            // cards keep their width and move up.
            area.moveTop(MARGIN);
        }
        break;
    }
    setGeometry(area);
}

}  // namespace korvela::shell
