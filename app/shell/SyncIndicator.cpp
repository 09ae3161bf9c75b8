/*
 * Draws the sync state as a button with a coloured dot, a title and a line of text. The state
 * lives in SyncStatus: its changed signal calls render(), which reads all the values afresh.
 * lineFor() picks the words and dotColor() the colour, and a timer fades the dot in and out while
 * the phase is connecting.
 */
#include "SyncIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Format.h"
#include "Palette.h"
#include "SyncEngine.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::shell {

namespace {

// The phase's dot; it pulses while connecting.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
        setFixedSize(10, 10);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color;
    qreal strength = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = color;
        // The strength takes the place of the colour's own alpha and must lie between 0 and 1.
        // Setting it or the colour does not repaint; the caller has to call update().
        c.setAlphaF(strength);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(1, 1, 8, 8));
    }
};

// A phase not named here gets the muted colour.
QColor dotColor(const QString& phase) {
    const Palette& palette = currentPalette();
    if (phase == QStringLiteral("online")) return palette.positive;
    if (phase == QStringLiteral("offline")) return palette.negative;
    if (phase == QStringLiteral("auth_required") || phase == QStringLiteral("reauth_required") ||
        phase == QStringLiteral("account_changed") || phase == QStringLiteral("connecting"))
        return palette.warning;
    return palette.muted;
}

}  // namespace

// The first count above zero decides, in the order pending, failures, log; with none, the full
// phase label is shown. Online with 3 pending and 2 failures gives 「同期中 · 3件待機中」. Where the label
// is shortened, section() cuts it before its first full-width bracket, or keeps all of it if there
// is none.
QString SyncIndicator::lineFor(const QString& phase, std::int64_t pending,
                               std::int64_t unreadLog, std::int64_t unreadFailures) {
    const auto count = [](std::int64_t n) {
        return QString::fromStdString(domain::formatYen(double(n), false));
    };
    const bool online = phase == QStringLiteral("online");
    // Never 「同期済み」 while something waits or could not be applied.
    const QString label =
        online && (pending > 0 || unreadFailures > 0)
            ? QStringLiteral("同期中")
            : sync::SyncStatus::phaseLabel(phase).section(QChar(u'（'), 0, 0);
    // What waits is shown whatever the phase: offline is when it matters most. The figure
    // must fit the sidebar, so the phase's note in brackets gives way to it.
    if (pending > 0) return label + QStringLiteral(" · ") + count(pending) + QStringLiteral("件待機中");
    if (unreadFailures > 0)
        return label + QStringLiteral(" · 適用できない変更 ") + count(unreadFailures) +
               QStringLiteral("件");
    if (unreadLog > 0)
        return label + QStringLiteral(" · 同期ログ ") + count(unreadLog) + QStringLiteral("件");
    return sync::SyncStatus::phaseLabel(phase);
}

SyncIndicator::SyncIndicator(sync::SyncStatus& status, QWidget* parent)
    : QPushButton(parent), m_status(status) {
    setObjectName(QStringLiteral("syncIndicator"));
    setProperty("role", QStringLiteral("syncIndicator"));
    setToolTip(QStringLiteral("同期設定を開く"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(8);
    m_dot = new Dot(this);
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = makeLabel({}, "syncTitle", this);
    m_title->setObjectName(QStringLiteral("syncTitle"));
    // Cut with "…" when the sidebar is narrow, never clipped mid-figure.
    m_line = new ElidedLabel(this);
    m_line->setProperty("role", QStringLiteral("hint"));
    m_line->setObjectName(QStringLiteral("syncLine"));
    for (QLabel* l : {m_title, m_line}) {
        // Hover and clicks must reach the button, not stop at the labels.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(l);
    }
    layout->addLayout(texts, 1);
    m_pulse = new QTimer(this);
    m_pulse->setInterval(80);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        auto* dot = static_cast<Dot*>(m_dot);
        static int step = 0;
        step = (step + 1) % 24;
        // One turn is 24 ticks of 80 ms, just under two seconds. The strength rises from 0.35 at
        // step 0 through 0.675 at step 6 to 1.0 at step 12, then falls the same way.
        dot->strength = 0.35 + 0.65 * (step < 12 ? step / 12.0 : (24 - step) / 12.0);
        dot->update();
    });
    connect(&m_status, &sync::SyncStatus::changed, this, &SyncIndicator::render);
    render();
}

// The button has no text or icon of its own, so its size must come from the layout that holds the
// labels.
QSize SyncIndicator::sizeHint() const {
    return layout()->sizeHint();
}

void SyncIndicator::render() {
    const QString phase = m_status.phase();
    const bool active = m_status.active();
    m_title->setText(active ? QStringLiteral("同期しています") : QStringLiteral("クラウド同期"));
    m_line->setText(lineFor(phase, m_status.pendingCount(), m_status.unreadLog(),
                            m_status.unreadFailures()));
    auto* dot = static_cast<Dot*>(m_dot);
    dot->color = dotColor(phase);
    // Back to full, or a pulse stopped half-way would leave the dot dim.
    dot->strength = 1.0;
    dot->update();
    if (phase == QStringLiteral("connecting"))
        m_pulse->start();
    else
        m_pulse->stop();
    // Matched by the [active="true"] rule of the style sheet, which colours the border.
    setStyleProperty(this, "active", active);
}

}  // namespace korvela::shell
