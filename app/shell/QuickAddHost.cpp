/*
 * Keeps the visible quick-add dialog in step with the kind named in the application state. A store
 * change runs sync(), which hides the dialog of the old kind and opens the new one, built on first
 * use and then kept for reuse. A dialog that asks to close only clears the state; hiding it is
 * left to sync().
 */
#include "QuickAddHost.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppContext.h"
#include "MainLayout.h"
#include "Modal.h"
#include "Widgets.h"

namespace korvela::shell {

QuickAddHost::QuickAddHost(AppContext& context, QWidget* window)
    : QObject(window), m_context(context), m_window(window) {
    connect(&m_context.app, &AppStore::changed, this, &QuickAddHost::sync);
}

void QuickAddHost::registerDialog(const QString& kind, DialogFactory factory) {
    m_factories[kind] = std::move(factory);
    // A dialog built earlier, perhaps the placeholder, is dropped so that the next ensure() uses
    // the new factory.
    if (auto it = m_dialogs.find(kind); it != m_dialogs.end()) {
        it->second->deleteLater();
        m_dialogs.erase(it);
    }
}

Modal* QuickAddHost::dialog(const QString& kind) const {
    auto it = m_dialogs.find(kind);
    return it == m_dialogs.end() ? nullptr : it->second;
}

Modal* QuickAddHost::ensure(const QString& kind) {
    if (Modal* existing = dialog(kind)) return existing;
    Modal* created = nullptr;
    if (auto it = m_factories.find(kind); it != m_factories.end()) {
        created = it->second(m_context, m_window);
    } else {
        // Kinds whose screens are not there yet.
        QString title = kind;
        for (const QuickAddItem& item : QUICK_ADD_ITEMS)
            if (item.kind == kind) title = item.label;
        created = new Modal(title, {}, false, m_window);
        created->body()->addWidget(new EmptyState(
            QStringLiteral("◌"), QStringLiteral("準備中です"),
            QStringLiteral("この登録画面は今後のアップデートで使えるようになります。")));
        created->footer()->addStretch(1);
        QPushButton* close = makeButton(QStringLiteral("閉じる"), "outline", "default", created);
        created->footer()->addWidget(close);
        QObject::connect(close, &QPushButton::clicked, created, &Modal::closeRequested);
    }
    created->setObjectName(QStringLiteral("quickAddDialog_") + kind);
    // A late request from a dialog whose kind is no longer open is ignored, so it cannot close
    // another one.
    connect(created, &Modal::closeRequested, this, [this, kind] {
        if (m_context.app.state().quickAdd == kind) m_context.app.closeQuickAdd();
    });
    m_dialogs[kind] = created;
    return created;
}

void QuickAddHost::sync() {
    const QString wanted = m_context.app.state().quickAdd.value_or(QString());
    // The store also signals changes unrelated to quick-add; without this return they would run
    // opening() again on a dialog in use. No kind counts as an empty string, which is also how
    // m_open starts.
    if (wanted == m_open) return;
    if (Modal* current = dialog(m_open)) current->hide();
    m_open = wanted;
    if (wanted.isEmpty()) return;
    Modal* next = ensure(wanted);
    next->opening();
    next->show();
    next->raise();
    next->activateWindow();
}

}  // namespace korvela::shell
