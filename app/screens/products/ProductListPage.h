#pragma once

#include <QWidget>

class QGridLayout;
class QLineEdit;
class QStackedWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

// The cards of every product with a search box; a card opens the product's page.
class ProductListPage : public QWidget {
    Q_OBJECT

public:
    ProductListPage(shell::AppContext& context, QWidget* parent = nullptr);

private:
    void render();

    shell::AppContext& m_context;
    QLineEdit* m_search;
    QWidget* m_cards;
    QGridLayout* m_grid;
    QWidget* m_empty = nullptr;
};

// The page "products": the list, or the page of the selected product.
QWidget* makeProductsPage(shell::AppContext& context);

}  // namespace korvela::screens
