#pragma once

#include <QDialog>

class QVBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace korvela::shell {

// A dialog above a darkened window. Escape, the close button and rejection all ask the
// owner to close it through closeRequested(); the dialog does not close itself.
class Modal : public QDialog {
    Q_OBJECT

public:
    Modal(const QString& title, const QString& description, bool wide, QWidget* parent);

    QVBoxLayout* body() const { return m_body; }
    QHBoxLayout* footer() const { return m_footer; }
    void setTitle(const QString& title);
    void setDescription(const QString& description);
    void reject() override;
    // The form's inline error line, then "キャンセル" and the save button (the default
    // button, so Enter in a field saves). Cancel asks to close; returns the save button.
    QLabel* addErrorLine();
    QPushButton* addCancelAndSave(const QString& saveText);
    // Called each time the dialog is about to be shown.
    virtual void opening() {}

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_title;
    QLabel* m_description;
    QVBoxLayout* m_body;
    QHBoxLayout* m_footer;
    QWidget* m_backdrop = nullptr;
};

}  // namespace korvela::shell
