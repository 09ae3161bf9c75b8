#pragma once

#include "LivePage.h"

#include <utility>
#include <vector>

#include "Records.h"

class QGridLayout;
class QLineEdit;
class QStackedWidget;

namespace korvela::shell {
struct AppContext;
}

namespace korvela::screens {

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
    QWidget* m_cards;
    QWidget* m_empty = nullptr;
    std::vector<std::pair<Product, QWidget*>> m_cardWidgets;  // in list order
};

// The page "products": the list, or the page of the selected product.
QWidget* makeProductsPage(shell::AppContext& context);

}  // namespace korvela::screens
