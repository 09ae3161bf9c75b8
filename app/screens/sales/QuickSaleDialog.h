/*
 * Declares a modal form that gathers one product sale, with its date, channel, payment, price
 * parts and customer, and stores it in an asynchronous step.
 */
#pragma once

#include <qcoro/qcorotask.h>

#include "Modal.h"

class QComboBox;
namespace korvela::screens {
class DateField;
}
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// One order with one line in a single step.
class QuickSaleDialog : public shell::Modal {
    Q_OBJECT

public:
    QuickSaleDialog(shell::AppContext& context, QWidget* parent);
    void opening() override;

private:
    void fillProducts();
    void productChosen();
    void updateFigures();
    // A coroutine: control can return to the caller before the order is stored, so code after the
    // call must not count on the result.
    QCoro::Task<> save();
    void resetAfterSave();

    shell::AppContext& m_context;
    DateField* m_date;
    QComboBox* m_channel;
    QComboBox* m_payment;
    QComboBox* m_product;
    QLineEdit* m_quantity;
    QLineEdit* m_unitPrice;
    QLineEdit* m_discount;
    QLineEdit* m_shipping;
    QLineEdit* m_fee;
    QLineEdit* m_customer;
    QLineEdit* m_memo;
    QLabel* m_total;
    QLabel* m_breakdown;
    QLabel* m_error;
    QPushButton* m_save;
    int m_productsVersion = -1;
};

}  // namespace korvela::screens
