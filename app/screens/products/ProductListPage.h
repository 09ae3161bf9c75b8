#pragma once

#include "LivePage.h"

#include "Records.h"

class QLineEdit;
class QVBoxLayout;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

class ProductCardModel;
class ProductGridView;

// The cards of every product with a search box; a card opens the product's page.
class ProductListPage : public LivePage {
    Q_OBJECT

public:
    ProductListPage(shell::AppContext& context, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    void applySearch();

    shell::AppContext& m_context;
    QLineEdit* m_search;
    ProductCardModel* m_model;
    ProductGridView* m_grid;
    QWidget* m_empty;
    QVBoxLayout* m_emptyState;
    bool m_emptyForSearch = false;
};

// The page "products": the list, or the page of the selected product.
QWidget* makeProductsPage(shell::AppContext& context);

}  // namespace korvela::screens
