/*
 * Declares the wizard widget; moving between steps and saving are private, so its owner creates it
 * and the user's input drives the rest.
 */
#pragma once

#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QFrame;

namespace korvela::shell {

struct AppContext;

// Five short steps that store the device settings on first start.
class SetupWizard : public QWidget {
    Q_OBJECT

public:
    SetupWizard(AppContext& context, QWidget* parent = nullptr);

    int step() const { return m_step; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void goTo(int step);
    void updateButtons();
    QCoro::Task<> finish();
    QCoro::Task<> chooseLogo();

    AppContext& m_context;
    int m_step = 0;
    // True while finish() is saving; it keeps the forward button off and a second save from
    // starting.
    bool m_finishing = false;
    // Must be the value of a row in CURRENCY_CHOICES, or no row is checked.
    QString m_currency = QStringLiteral("JPY");
    std::string m_logoPath;

    QStackedWidget* m_panels;
    std::vector<QFrame*> m_progress;
    QLineEdit* m_company;
    QLabel* m_companyHint;
    std::vector<QPushButton*> m_currencyRows;
    QLabel* m_currencyNote;
    QComboBox* m_month;
    QLabel* m_logoPreview;
    QPushButton* m_logoButton;
    QPushButton* m_back;
    QPushButton* m_next;
};

}  // namespace korvela::shell
