/*
 * Builds the question shown before a locked page opens and hands the answer to the AppStore. The
 * dialog keeps no result and does not change the page itself: one button confirms, while the other
 * button and a close request both deny.
 */
#include "GateDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppContext.h"
#include "Pages.h"
#include "Widgets.h"

namespace korvela::shell {

GateDialog::GateDialog(AppContext& context, const QString& page, QWidget* parent)
    : Modal(QStringLiteral("ページはロックされています"), {}, false, parent) {
    setObjectName(QStringLiteral("gateDialog"));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new LockGlyph(26, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QLabel* text = makeLabel(QStringLiteral("「") + gatePageLabel(page) +
                                 QStringLiteral("」ページは現在ロックされています。"),
                             nullptr, this);
    text->setObjectName(QStringLiteral("gateText"));
    text->setWordWrap(true);
    texts->addWidget(text);
    QLabel* hint =
        makeLabel(QStringLiteral("使いますか？「はい」を押すとこのセッション中だけ表示されます。"),
                  "description", this);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    // The stretch gives the texts the width beside the lock, where both labels wrap.
    row->addLayout(texts, 1);
    body()->addLayout(row);

    footer()->addStretch(1);
    QPushButton* no = makeButton(QStringLiteral("いいえ"), "outline", "default", this);
    no->setObjectName(QStringLiteral("gateNoButton"));
    QPushButton* yes = makeButton(QStringLiteral("はい"), "default", "default", this);
    yes->setObjectName(QStringLiteral("gateYesButton"));
    footer()->addWidget(no);
    footer()->addWidget(yes);
    setDefaultButton(yes);

    // The handlers outlive this constructor, so they hold a pointer to the store, which must exist
    // as long as the dialog.
    AppStore* app = &context.app;
    connect(no, &QPushButton::clicked, this, [app] { app->denyGateAccess(); });
    connect(yes, &QPushButton::clicked, this, [app] { app->confirmGateAccess(); });
    // Without this a dismissed dialog would leave the store's question unanswered.
    connect(this, &Modal::closeRequested, this, [app] { app->denyGateAccess(); });
}

}  // namespace korvela::shell
