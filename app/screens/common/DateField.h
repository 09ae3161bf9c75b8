#pragma once

#include <QDate>
#include <QLineEdit>

class QAction;
class QCalendarWidget;

namespace korvela::screens {

// A business date typed as text and read whole, whatever the cursor's place or the focus
// before: the first digit typed after the field is entered or clicked starts a new date, and
// any form an owner types ("2026/11/20", "20261120", full-width digits) names its day or
// none, never another. The button at its end opens a calendar.
class DateField : public QLineEdit {
    Q_OBJECT

public:
    // An optional field may be left empty; a required one starts from a day.
    DateField(bool optional, QWidget* parent);

    // The day the text names; invalid while it names none (empty, or no day of the calendar).
    QDate date() const;
    // Shows the day as YYYY-MM-DD; an invalid date leaves the field empty.
    void setDate(const QDate& date);
    bool isOptional() const { return m_optional; }
    // The calendar under the field, opened at its day (today while it names none).
    void openCalendar();
    QCalendarWidget* calendar() const { return m_popup; }

Q_SIGNALS:
    // The text came to name another day, or none any more.
    void dateChanged(const QDate& date);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followText();
    void drawIcon();

    bool m_optional;
    bool m_fresh = false;  // entered or clicked, and nothing typed since
    QDate m_last;
    QAction* m_button;
    QCalendarWidget* m_popup = nullptr;
};

}  // namespace korvela::screens
