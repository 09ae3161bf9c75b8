#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QMenu;

namespace korvela::shell {

struct AppContext;

struct NavItem {
    QString key;
    QString label;
    QString icon;
};
// The sidebar, in order.
extern const std::vector<NavItem> NAV_ITEMS;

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
    explicit MainLayout(AppContext& context, QWidget* parent = nullptr);

    // Screens of later work replace the placeholder of their page.
    void setPage(const QString& key, QWidget* page);
    QWidget* page(const QString& key) const;

private:
    void render();
    QWidget* buildSidebar();

    AppContext& m_context;
    QLabel* m_company = nullptr;
    std::map<QString, QPushButton*> m_navButtons;
    QStackedWidget* m_pages = nullptr;
    std::map<QString, QWidget*> m_pageWidgets;
    QMenu* m_quickAddMenu = nullptr;
};

}  // namespace korvela::shell
