#pragma once

#include <QDialog>

#include <functional>

class QVBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace korvela::shell {

// A dialog inside the window, above a darkened backdrop: a panel of stable width with its
// head and footer fixed and its body scrolling when taller than the window allows.
// Escape, the close button and a click on the backdrop ask the owner to close it through
// closeRequested(); the dialog does not close itself. Tab stays within the dialog; Enter in
// a field presses the save button, Enter or Space on a focused button presses that one.
class Modal : public QDialog {
    Q_OBJECT

public:
    Modal(const QString& title, const QString& description, bool wide, QWidget* parent);
    ~Modal() override;

    QVBoxLayout* body() const { return m_body; }
    QHBoxLayout* footer() const { return m_footer; }
    QScrollArea* scrollArea() const { return m_scroll; }
    void setTitle(const QString& title);
    void setDescription(const QString& description);
    void reject() override;
    // The form's inline error line, shown above the buttons, then "キャンセル" and the
    // save button (the default button, so Enter in a field saves). Cancel asks to close;
    // returns the save button.
    QLabel* addErrorLine();
    // What stays in sight when the error line takes room from the body (the total of a
    // form); without one, the body's end stays in sight where it was.
    void keepInSightOnError(QWidget* widget) { m_inSight = widget; }
    QPushButton* addCancelAndSave(const QString& saveText);
    // The button Enter presses while the focus is in a field.
    void setDefaultButton(QPushButton* button) { m_defaultButton = button; }
    // The field that takes the focus when the dialog shows; the first field when unset.
    void setInitialFocus(QWidget* field) { m_initialFocus = field; }
    // Called each time the dialog is about to be shown.
    virtual void opening() {}
    // How a dialog with changes asks before Escape, its close button or a click beside it
    // drops them: 0 to save, 1 to discard, anything else to stay. Set once by the
    // application; without it a dialog closes as asked.
    using CloseQuestion = std::function<int(const QString& question)>;
    static void setCloseQuestion(CloseQuestion question);
    // Takes what the fields hold now as what the dialog was opened with.
    void markUnchanged();

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    void focusFirstField();
    // Escape, the close button and the backdrop: asked first where fields were changed.
    void requestClose();
    QString fieldsText() const;
    QString m_opened;  // what the fields held once shown

    int m_panelWidth;
    QLabel* m_title;
    QLabel* m_description;
    QScrollArea* m_scroll;
    QWidget* m_inSight = nullptr;
    QWidget* m_bodyWidget;
    QVBoxLayout* m_body;
    QVBoxLayout* m_errorSlot;
    QHBoxLayout* m_footer;
    QWidget* m_backdrop = nullptr;
    QPushButton* m_defaultButton = nullptr;
    QWidget* m_initialFocus = nullptr;
    bool m_placing = false;
};

}  // namespace korvela::shell
