/*
 * Builds the main window's content, a sidebar beside a scrolling page area, and keeps both in step
 * with the application state. Clicks do not switch pages directly: they send a request to the
 * AppStore, whose changed() signal leads to render(). That method reads the state again, updates
 * the sidebar, and builds the open page on its first visit through ensurePage(). PageStack then
 * shows that one page and hides the one before it. Pages stay alive between visits until setPage()
 * replaces them.
 */
#include "MainLayout.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "AppContext.h"
#include "BrandMark.h"
#include "Icons.h"
#include "Platform.h"
#include "SyncIndicator.h"
#include "Theme.h"
#include "Widgets.h"

namespace korvela::shell {

// The first value is the kind passed to openQuickAdd(), the last an icon name that lineIcon() must
// know.
const std::vector<QuickAddItem> QUICK_ADD_ITEMS = {
    {QStringLiteral("sale"), QStringLiteral("売上を追加"), QStringLiteral("sales")},
    {QStringLiteral("expense"), QStringLiteral("経費を追加"), QStringLiteral("expenses")},
    {QStringLiteral("product"), QStringLiteral("商品を追加"), QStringLiteral("products")},
    {QStringLiteral("order"), QStringLiteral("注文を追加"), QStringLiteral("orders")},
};

namespace {

// A navigation button that marks the open page with a dot and a locked page with a lock.
class NavButton : public QPushButton {
public:
    NavButton(const NavItem& item, QWidget* parent)
        : QPushButton(item.label, parent), m_icon(item.icon) {
        setIconSize(QSize(18, 18));
        setObjectName(QStringLiteral("nav_") + item.key);
        setProperty("role", QStringLiteral("nav"));
        // Qt flips a checkable button on each click, whether or not the page opens, so render()
        // has to set the state again afterwards.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Keeps clicks and Tab from moving the keyboard focus into the sidebar.
        setFocusPolicy(Qt::NoFocus);
    }
    void setLocked(bool locked) {
        m_locked = locked;
        setProperty("locked", locked);
        update();
    }
    bool locked() const { return m_locked; }
    // The icon in the text's colour: muted, or full when the page is open.
    void paintIcon(const Palette& palette) {
        setIcon(lineIcon(m_icon, isChecked() ? palette.text : palette.muted));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = currentPalette();
        // The mark is centred 18 pixels from the right edge: in a button 204 wide that is x = 186,
        // and the lock spans 180 to 192. A locked page shows the lock even when it is checked.
        const QPointF c(width() - 18, height() / 2.0);
        if (m_locked) {
            paintLock(p, QRectF(c.x() - 6, c.y() - 7, 12, 13), palette.muted);
        } else if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.positive);
            p.drawEllipse(c, 3, 3);
        }
    }

private:
    QString m_icon;
    bool m_locked = false;
};

// One line that always fits the sidebar: the font shrinks a little, then the text is
// elided with the whole of it as the tooltip.
class FittedLabel : public QLabel {
public:
    FittedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_text(text) {
        setToolTip(text);
        setMinimumWidth(0);
        // Ignoring the text's own width lets the layout decide it; otherwise a long line would ask
        // for more room than the sidebar has.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        QFont f = font();
        // Tries 11, 10 and 9 pixels and stops at the first that fits; 9 is kept even if it does
        // not, and the text is then elided. Measuring m_text, not the shortened text on screen,
        // lets the label grow back when it gets wider.
        for (int px = 11; px >= 9; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).horizontalAdvance(m_text) <= width() || px == 9) break;
        }
        if (f != font()) setFont(f);
        setText(QFontMetrics(f).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

// Stands in for a page that has no factory. It is returned without a parent; adding it to the page
// stack gives it one.
QWidget* placeholderPage(const QString& title) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new PageHeader(title));
    auto* card = new Card;
    card->content()->addWidget(
        new EmptyState(QStringLiteral("◌"), QStringLiteral("準備中です"),
                       QStringLiteral("この画面は今後のアップデートで使えるようになります。")));
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

}  // namespace

// The pages in one place, only the one shown visible. A box layout leaves hidden pages out
// of its size, so the area is as tall as the page shown; a stacked layout would take the
// height of its tallest page and leave empty room to scroll through below a short one.
class PageStack : public QWidget {
public:
    PageStack() {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    void addPage(QWidget* page) {
        page->hide();
        m_layout->addWidget(page);
    }
    void replacePage(QWidget* old, QWidget* page) {
        page->setVisible(old == m_current);
        // replaceWidget() hands back the old layout item, which the caller must delete. The old
        // widget itself is not deleted by this; setPage() does that.
        delete m_layout->replaceWidget(old, page);
        old->hide();
        if (old == m_current) m_current = page;
    }
    void setCurrent(QWidget* page) {
        if (page == m_current) return;
        // Hides before it shows, so the layout never has to make room for two pages at once.
        if (m_current) m_current->hide();
        m_current = page;
        page->show();
    }

private:
    QVBoxLayout* m_layout;
    QWidget* m_current = nullptr;
};

MainLayout::MainLayout(AppContext& context, const PageRegistry& pages, QWidget* parent)
    : QWidget(parent), m_context(context), m_registry(pages) {
    setObjectName(QStringLiteral("mainLayout"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildSidebar());

    m_pages = new PageStack;
    m_pages->setObjectName(QStringLiteral("pageArea"));
    // A null entry marks a page that is known but not built yet. ensurePage() builds only keys
    // found in this map.
    for (const NavItem& item : NAV_ITEMS) m_pageWidgets[item.key] = nullptr;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* centred = new QWidget;
    auto* centredLayout = new QHBoxLayout(centred);
    centredLayout->setContentsMargins(32, 28, 32, 32);
    m_pages->setMaximumWidth(1240);
    // With only a vertical alignment, a page area at its maximum width is centred: in 1600 pixels
    // the margins leave 1536, so 148 stay free on each side of the 1240.
    centredLayout->addWidget(m_pages, 1, Qt::AlignTop);
    scroll->setWidget(centred);
    keepWheelOnScrollArea(scroll);
    layout->addWidget(scroll, 1);

    connect(&m_context.app, &AppStore::changed, this, &MainLayout::render);
    // Shows the first page without waiting for a change. It must come last, as it uses the
    // sidebar's widgets and the page stack.
    render();
}

// Also fills the members that render() updates later: the company label, the navigation buttons,
// the quick-add button and the menu's icon list. The sidebar gets its parent when the constructor
// adds it to the layout.
QWidget* MainLayout::buildSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setFixedWidth(232);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(14, 18, 14, 14);
    layout->setSpacing(2);

    const Palette& palette = currentPalette();
    auto* brand = new QHBoxLayout;
    brand->setSpacing(10);
    brand->addWidget(new BrandMark(34, palette.primary, palette.primaryText, sidebar));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // A long name ends in "…" within the sidebar; the whole name is the tooltip.
    m_company = new ElidedLabel(QStringLiteral("KORVELA"), sidebar);
    m_company->setObjectName(QStringLiteral("sidebarCompany"));
    names->addWidget(m_company);
    QLabel* sub = makeLabel(QStringLiteral("Finance"), nullptr, sidebar);
    sub->setObjectName(QStringLiteral("sidebarSub"));
    names->addWidget(sub);
    brand->addLayout(names, 1);
    layout->addLayout(brand);
    layout->addSpacing(18);

    for (const NavItem& item : NAV_ITEMS) {
        auto* button = new NavButton(item, sidebar);
        connect(button, &QPushButton::clicked, this, [this, key = item.key] {
            m_context.app.requestPage(key);
            render();  // keep the check mark on the open page even when the gate asks
        });
        m_navButtons[item.key] = button;
        layout->addWidget(button);
    }
    layout->addStretch(1);

    auto* sync = new SyncIndicator(m_context.syncStatus, sidebar);
    connect(sync, &QPushButton::clicked, this,
            [this] { m_context.app.requestPage(QStringLiteral("settings")); });
    layout->addWidget(sync);
    layout->addSpacing(6);

    auto* quickAdd = makeButton(QStringLiteral("クイック登録"), "default", "default", sidebar);
    quickAdd->setIconSize(QSize(16, 16));
    m_quickAddButton = quickAdd;
    quickAdd->setObjectName(QStringLiteral("quickAddButton"));
    m_quickAddMenu = new QMenu(quickAdd);
    m_quickAddMenu->setObjectName(QStringLiteral("quickAddMenu"));
    for (const QuickAddItem& item : QUICK_ADD_ITEMS) {
        QAction* action = m_quickAddMenu->addAction(item.label);
        // Only the icon's name is kept here; render() draws it in the current text colour.
        m_quickAddIcons.emplace_back(action, item.icon);
        action->setObjectName(QStringLiteral("quickAdd_") + item.kind);
        connect(action, &QAction::triggered, this,
                [this, kind = item.kind] { m_context.app.openQuickAdd(kind); });
    }
    connect(quickAdd, &QPushButton::clicked, this, [this, quickAdd] {
        if (m_quickAddMenu->isVisible()) {
            m_quickAddMenu->hide();
            return;
        }
        const QSize size = m_quickAddMenu->sizeHint();
        // Opens upwards, because the button sits near the bottom: a menu 120 high starts 126 above
        // the button's top edge and leaves a gap of 6.
        m_quickAddMenu->popup(quickAdd->mapToGlobal(QPoint(0, -size.height() - 6)));
    });
    layout->addWidget(quickAdd);
    layout->addSpacing(8);
    const QString shortcuts = shortcutText(QLatin1Char('N')) + QStringLiteral(" 売上 / ") +
                              shortcutText(QLatin1Char('N'), true) + QStringLiteral(" 経費");
#ifdef Q_OS_MACOS
    auto* foot = new FittedLabel(QStringLiteral("KORVELA Finance · v0.2 · ") + shortcuts, sidebar);
#else
    // Ctrl+Shift+N is longer than its Mac sign: the name stands at the top already.
    auto* foot = new FittedLabel(QStringLiteral("v0.2 · ") + shortcuts, sidebar);
    foot->setToolTip(QStringLiteral("KORVELA Finance · v0.2 · ") + shortcuts);
#endif
    foot->setObjectName(QStringLiteral("sidebarFoot"));
    layout->addWidget(foot);
    return sidebar;
}

// Puts a ready-made page under a key, replacing any page there. The map must hold the new page
// before render() runs, or render() would bring back the old one.
void MainLayout::setPage(const QString& key, QWidget* page) {
    QWidget* old = m_pageWidgets[key];
    if (old) {
        m_pages->replacePage(old, page);
        // Deleted only when control is back in the event loop, so code of the old page that is
        // still running can finish.
        old->deleteLater();
    } else {
        m_pages->addPage(page);
    }
    m_pageWidgets[key] = page;
    render();
}

QWidget* MainLayout::ensurePage(const QString& key) {
    const auto it = m_pageWidgets.find(key);
    if (it == m_pageWidgets.end()) return nullptr;
    if (!it->second) {
        const PageFactory* factory = m_registry.factory(key);
        const NavItem* item = findPage(key);
        // Built on the first visit and kept, so later visits find the page as it was left. A page
        // without a factory gets the placeholder, titled with its label or, failing that, its key.
        it->second = factory ? (*factory)(m_context) : placeholderPage(item ? item->label : key);
        m_pages->addPage(it->second);
    }
    return it->second;
}

// Null means either an unknown key or a page not opened yet; unlike ensurePage(), this builds
// nothing.
QWidget* MainLayout::page(const QString& key) const {
    auto it = m_pageWidgets.find(key);
    return it == m_pageWidgets.end() ? nullptr : it->second;
}

// Runs on every change of the state, so it can be repeated without effect: the scroll position and
// the focus are touched only when the page shown differs from the last one.
void MainLayout::render() {
    const AppState& state = m_context.app.state();
    m_company->setText(state.settings ? QString::fromStdString(state.settings->companyName)
                                      : QStringLiteral("KORVELA"));
    const Palette& palette = currentPalette();
    for (auto& [key, button] : m_navButtons) {
        // The cast relies on buildSidebar() putting nothing but NavButtons into this map.
        auto* nav = static_cast<NavButton*>(button);
        nav->setChecked(key == state.page);
        nav->setLocked(isPageGated(key) && !state.unlockedPages.contains(key));
        // Must follow setChecked(), since the icon's colour depends on the check state.
        nav->paintIcon(palette);
    }
    m_quickAddButton->setIcon(lineIcon(QStringLiteral("plus"), palette.primaryText, 16));
    for (auto& [action, icon] : m_quickAddIcons) action->setIcon(lineIcon(icon, palette.text));
    // An unknown key gives null, and the page already on screen stays.
    if (QWidget* current = ensurePage(state.page)) {
        m_pages->setCurrent(current);
        // A product opened from the list is a new page too.
        const QString shown =
            state.page + QLatin1Char('/') +
            (state.selectedProductId ? QString::number(*state.selectedProductId) : QString());
        if (shown != m_shownPage) {
            // Read before m_shownPage is overwritten. Going from "products/" to "products/12"
            // counts as the same page: it scrolls to the top but leaves the focus alone. The slash
            // keeps a key from matching a longer one that begins with it.
            const bool samePage = m_shownPage.startsWith(state.page + QLatin1Char('/'));
            // The keyboard follows to the new page; Tab then walks its fields, not the sidebar.
            m_shownPage = shown;
            // A page opens at its top, not at the previous page's scroll position.
            if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("pageScroll")))
                scroll->verticalScrollBar()->setValue(0);
            // Walks up the parents, so a field deep inside a dialog is found as well.
            const auto inDialog = [](QWidget* w) {
                for (; w; w = w->parentWidget())
                    if (qobject_cast<QDialog*>(w)) return true;
                return false;
            };
            QWidget* focused = QApplication::focusWidget();
            // The new page takes the focus unless it is already inside that page or in an open
            // dialog, where the user may be typing. With no focused widget the page takes it too,
            // and testing that first keeps the null out of isAncestorOf().
            if (!samePage && (!focused || (!current->isAncestorOf(focused) && !inDialog(focused))))
                current->setFocus(Qt::OtherFocusReason);
        }
    }
}

}  // namespace korvela::shell
