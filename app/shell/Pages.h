#pragma once

#include <QString>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace korvela::shell {

struct AppContext;

// One page of the main layout: its key, its label in the sidebar and the gate, its icon,
// and whether it asks before opening.
struct NavItem {
    QString key;
    QString label;
    QString icon;  // a name of Icons.h
    bool gated = false;
};
// The one table of pages, in sidebar order. The gate, its labels and the placeholders of
// pages that no screen has registered all come from here.
extern const std::vector<NavItem> NAV_ITEMS;

const NavItem* findPage(const QString& key);
bool isPageGated(const QString& page);
// The name the gate uses: the page's label, or the key itself for an unknown page.
QString gatePageLabel(const QString& page);

using PageFactory = std::function<QWidget*(AppContext& context)>;

// The screens of the pages, registered by the screens layer into the root.
class PageRegistry {
public:
    void registerPage(const QString& key, PageFactory factory) {
        m_factories[key] = std::move(factory);
    }
    const PageFactory* factory(const QString& key) const {
        auto it = m_factories.find(key);
        return it == m_factories.end() ? nullptr : &it->second;
    }

private:
    std::map<QString, PageFactory> m_factories;
};

}  // namespace korvela::shell
