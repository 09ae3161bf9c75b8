#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "Modal.h"
#include "Records.h"

class QComboBox;
namespace korvela::screens {
class DateField;
}
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// The product form's fields as typed.
struct ProductFormText {
    QString name, productId, sku, category, variation, size, color, price, breakEvenInitialCost,
        memo;
};
// The first limit the typed values break, in field order, or nothing.
std::optional<QString> checkProductForm(const ProductFormText& form);

// Creates a product or edits one: master data and picture. Cost items and lots live on
// the product's page.
class ProductFormDialog : public shell::Modal {
    Q_OBJECT

public:
    ProductFormDialog(shell::AppContext& context, QWidget* parent);
    // Empty for a new product.
    void setProduct(std::optional<Product> product);
    void opening() override;

private:
    QCoro::Task<> choosePicture();
    void showPicture();
    QCoro::Task<> save();

    shell::AppContext& m_context;
    std::optional<Product> m_product;
    QString m_imagePath;
    QLineEdit* m_name;
    QLineEdit* m_productId;
    QLineEdit* m_sku;
    QLineEdit* m_category;
    QLineEdit* m_variation;
    QLineEdit* m_size;
    QLineEdit* m_color;
    QLineEdit* m_price;
    QComboBox* m_costMethod;
    QLabel* m_filedNote;
    QLineEdit* m_initialCost;
    DateField* m_saleStart;
    DateField* m_saleEnd;
    QComboBox* m_active;
    QLabel* m_picture;
    QPushButton* m_pictureButton;
    QPlainTextEdit* m_memo;
    QLabel* m_pricePreview;
    QLabel* m_error;
    QPushButton* m_save;
};

}  // namespace korvela::screens
