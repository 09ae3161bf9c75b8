#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <vector>

#include "Pages.h"

class QLabel;
class QPushButton;
class QMenu;

namespace korvela::shell {

class PageStack;

struct AppContext;

struct QuickAddItem {
    QString kind;
    QString label;
    QString icon;
};
extern const std::vector<QuickAddItem> QUICK_ADD_ITEMS;

// Sidebar with brand, navigation and quick-add, and the open page beside it.
class MainLayout : public QWidget {
    Q_OBJECT

public:
    // Each page of NAV_ITEMS from its registered screen, or a placeholder, built when it is
    // first shown: a start builds only the page it opens on.
    MainLayout(AppContext& context, const PageRegistry& pages, QWidget* parent = nullptr);

    // Replaces the widget of a page (a screen registered after the layout was built).
    void setPage(const QString& key, QWidget* page);
    // The page's widget; null while it has not been shown.
    QWidget* page(const QString& key) const;

private:
    void render();
    QWidget* buildSidebar();
    QWidget* ensurePage(const QString& key);

    AppContext& m_context;
    const PageRegistry& m_registry;
    QLabel* m_company = nullptr;
    std::map<QString, QPushButton*> m_navButtons;
    std::vector<std::pair<QAction*, QString>> m_quickAddIcons;
    QPushButton* m_quickAddButton = nullptr;
    PageStack* m_pages = nullptr;
    std::map<QString, QWidget*> m_pageWidgets;
    QString m_shownPage;
    QMenu* m_quickAddMenu = nullptr;
};

}  // namespace korvela::shell
