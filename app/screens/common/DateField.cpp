/*
 * Turns typed text into a date and keeps the text, the pop-up calendar and the listeners in step.
 * A change of text, typed or set by code, runs through followText, which compares the parsed day
 * with m_last and emits dateChanged only when it differs. The key, focus and mouse handlers share
 * m_fresh, which decides whether the next digit wipes a whole date or edits it. The calendar
 * writes back through setDate, so a picked day takes the same path as a typed one.
 */
#include "DateField.h"

#include <QAction>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLocale>
#include <QSpinBox>
#include <QToolButton>

#include "Dates.h"
#include "Icons.h"

namespace korvela::screens {

namespace {

bool isDigitKey(const QString& text) {
    return text.size() == 1 && text.front().isDigit();
}

// Year before month in the header, "2026年", weeks from Sunday: as Japanese calendars read.
void japaneseCalendar(QCalendarWidget* calendar) {
    calendar->setFirstDayOfWeek(Qt::Sunday);
    // The calendar's inner widgets are found by Qt's own object names; where one is not found,
    // that step is skipped and Qt's arrangement stays.
    if (auto* year = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit")))
        year->setSuffix(QStringLiteral("年"));
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    auto* yearButton = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    if (auto* row = bar ? qobject_cast<QBoxLayout*>(bar->layout()) : nullptr;
        row && month && yearButton) {
        // Taken out first, so that the year's index is counted without it: with the month at 2 and
        // the year at 3, the year moves to 2 and the month goes in at 3, just after it.
        row->removeWidget(month);
        row->insertWidget(row->indexOf(yearButton) + 1, month);
    }
}

}  // namespace

DateField::DateField(bool optional, QWidget* parent) : QLineEdit(parent), m_optional(optional) {
    setPlaceholderText(QStringLiteral("2026-01-31"));
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 52);
    m_button = addAction(QIcon(), QLineEdit::TrailingPosition);
    m_button->setToolTip(QStringLiteral("カレンダーから選ぶ"));
    m_button->setObjectName(QStringLiteral("calendarButton"));
    drawIcon();
    connect(m_button, &QAction::triggered, this, &DateField::openCalendar);
    connect(this, &QLineEdit::textChanged, this, &DateField::followText);
}

QDate DateField::date() const {
    const auto day = domain::readTypedDate(text().toStdString());
    if (!day) return {};
    return QDate(int(day->year()), int(unsigned(day->month())), int(unsigned(day->day())));
}

void DateField::setDate(const QDate& date) {
    setText(date.isValid() ? date.toString(Qt::ISODate) : QString());
    // A day set while the field has focus counts as untouched, so the next digit replaces it
    // whole.
    m_fresh = hasFocus();
}

void DateField::openCalendar() {
    if (!m_popup) {
        m_popup = new QCalendarWidget(this);
        m_popup->setObjectName(QStringLiteral("dateCalendar"));
        m_popup->setWindowFlags(Qt::Popup);
        m_popup->setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
        m_popup->setMinimumDate(QDate(1900, 1, 1));
        m_popup->setMaximumDate(QDate(9999, 12, 31));
        japaneseCalendar(m_popup);
        // A click and Enter pick the day alike.
        const auto pick = [this](const QDate& day) {
            // setText does not emit editingFinished, so the signal is emitted by hand below, once
            // the field holds both the day and the focus.
            setDate(day);
            m_popup->hide();
            setFocus(Qt::PopupFocusReason);
            Q_EMIT editingFinished();
        };
        connect(m_popup, &QCalendarWidget::clicked, this, pick);
        connect(m_popup, &QCalendarWidget::activated, this, pick);
    }
    const QDate shown = date().isValid() ? date() : QDate::currentDate();
    m_popup->setSelectedDate(shown);
    m_popup->setCurrentPage(shown.year(), shown.month());
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_popup->setFocus(Qt::PopupFocusReason);
}

void DateField::keyPressEvent(QKeyEvent* event) {
    // A digit typed into a whole date, just after the field was entered or clicked, starts
    // the date anew: typed at the cursor's place it would make another day.
    if (m_fresh && isDigitKey(event->text()) && !hasSelectedText() && date().isValid()) clear();
    if (event->key() == Qt::Key_F4 ||
        (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        openCalendar();
        event->accept();
        return;
    }
    // A bare Shift has an empty text and leaves m_fresh set, while a typed character or a cursor
    // move ends it. Opening the calendar returned above and keeps it too.
    if (!event->text().isEmpty() || event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
        event->key() == Qt::Key_Home || event->key() == Qt::Key_End ||
        event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        m_fresh = false;
    QLineEdit::keyPressEvent(event);
}

void DateField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_fresh = true;
}

void DateField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A day typed in another form is shown as it is stored.
    if (const QDate day = date(); day.isValid() && text() != day.toString(Qt::ISODate))
        setText(day.toString(Qt::ISODate));
    m_fresh = false;
}

void DateField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A click inside a field that already has focus brings no focus-in event, so the flag is set
    // here as well.
    m_fresh = true;
}

void DateField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) drawIcon();
}

void DateField::followText() {
    const QDate day = date();
    // Two invalid dates compare equal, so text that names no day yet emits nothing. Rewriting
    // "20261120" as "2026-11-20" on leaving the field keeps the day and is silent too.
    if (day == m_last) return;
    m_last = day;
    Q_EMIT dateChanged(day);
}

void DateField::drawIcon() {
    m_button->setIcon(shell::lineIcon(QStringLiteral("calendar"),
                                      palette().color(QPalette::PlaceholderText), 16));
}

}  // namespace korvela::screens
