/*
 * Walks a first-time user through five steps and saves the answers as the initial settings. The
 * constructor builds the steps as panels of one stacked widget; goTo() moves between them, and
 * updateButtons() derives buttons, hints and checked rows from the current step and answers. The
 * answers stay in widgets and members until finish() gathers, checks and writes them through the
 * context. chooseLogo() and finish() are coroutines that can outlast the wizard, so each tests a
 * QPointer to it after waiting. Publishing the saved settings comes last, since RootWidget may
 * answer by scheduling this widget for deletion.
 */
#include "SetupWizard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "AppContext.h"
#include "Attachments.h"
#include "BrandMark.h"
#include "Platform.h"
#include "Repositories.h"
#include "Theme.h"
#include "Validation.h"
#include "Widgets.h"

namespace korvela::shell {

namespace {

// The value is stored in the settings and also ends the row's object name; it is read as Latin-1,
// while label and symbol are decoded as UTF-8 for display.
struct CurrencyChoice {
    const char* value;
    const char* label;
    const char* symbol;
};
const CurrencyChoice CURRENCY_CHOICES[] = {
    {"JPY", "日本円 (JPY)", "¥"}, {"USD", "米ドル (USD)", "$"}, {"EUR", "ユーロ (EUR)", "€"}};

// Has to equal the number of panels the constructor adds to m_panels: welcome 0, company 1,
// currency 2, fiscal 3, logo 4. goTo() and updateButtons() recognise the company step by its index
// 1, so a panel put before it means changing those tests too.
constexpr int STEP_COUNT = 5;

// Builds the frame of one step: a heading and, unless it is empty, a note. Callers cast layout()
// back to QVBoxLayout to add stretches and rows, so the layout type chosen here is part of the
// contract.
QWidget* panel(const QString& heading, const QString& note, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* h = makeLabel(heading, "dialogTitle", w);
    h->setObjectName(QStringLiteral("stepHeading"));
    layout->addWidget(h);
    if (!note.isEmpty()) {
        QLabel* n = makeLabel(note, "description", w);
        n->setWordWrap(true);
        layout->addWidget(n);
    }
    layout->addSpacing(6);
    return w;
}

}  // namespace

// The order in here matters. The name field gets its text and limit before textChanged is
// connected, and goTo(0) is the last statement, because updateButtons() reads widgets of several
// steps and of the button row and would otherwise use pointers not yet set.
SetupWizard::SetupWizard(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("setupWizard"));
    const Palette& palette = currentPalette();
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(16);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(12);
    brand->addWidget(new BrandMark(42, palette.primary, palette.primaryText, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(makeLabel(QStringLiteral("KORVELA Finance"), "cardTitle", this));
    names->addWidget(makeLabel(QStringLiteral("経営管理ダッシュボード"), "description", this));
    brand->addLayout(names, 1);
    column->addLayout(brand);

    auto* card = new Card;
    card->setMinimumHeight(330);
    auto* progress = new QHBoxLayout;
    progress->setSpacing(6);
    // One segment per step, in step order: goTo() indexes m_progress by step number.
    for (int i = 0; i < STEP_COUNT; ++i) {
        auto* segment = new QFrame(card);
        segment->setProperty("role", QStringLiteral("progressStep"));
        segment->setFixedHeight(4);
        m_progress.push_back(segment);
        progress->addWidget(segment);
    }
    card->content()->addLayout(progress);
    card->content()->addSpacing(8);

    m_panels = new QStackedWidget(card);
    // welcome
    QWidget* welcome = panel(QStringLiteral("ようこそ"), {}, m_panels);
    QLabel* text = makeLabel(
        QStringLiteral("KORVELAの売上・経費・商品原価・利益を、ひとつのアプリで管理できます。\n"
                       "データはすべて") +
            thisComputer() + QStringLiteral("に保存されます。"),
        nullptr, welcome);
    text->setWordWrap(true);
    welcome->layout()->addWidget(text);
    static_cast<QVBoxLayout*>(welcome->layout())->addStretch(1);
    m_panels->addWidget(welcome);
    // company
    QWidget* company = panel(QStringLiteral("会社名・ブランド名"),
                             QStringLiteral("レポートやPDFに表示されます。"), m_panels);
    m_company = new QLineEdit(QStringLiteral("KORVELA"), company);
    m_company->setObjectName(QStringLiteral("companyInput"));
    m_company->setPlaceholderText(QStringLiteral("KORVELA"));
    m_company->setMaxLength(COMPANY_NAME_MAX);
    company->layout()->addWidget(new Field(QStringLiteral("会社名"), m_company));
    // Why "次へ" is off, or why the name stops growing.
    m_companyHint = makeLabel({}, "hint", company);
    m_companyHint->setObjectName(QStringLiteral("companyHint"));
    company->layout()->addWidget(m_companyHint);
    static_cast<QVBoxLayout*>(company->layout())->addStretch(1);
    connect(m_company, &QLineEdit::textChanged, this, &SetupWizard::updateButtons);
    // Enter in the field goes through the button's own click, so a blank name, which disables the
    // button, stops it here too.
    connect(m_company, &QLineEdit::returnPressed, this, [this] {
        if (m_next->isEnabled()) m_next->click();
    });
    m_panels->addWidget(company);
    // currency
    QWidget* currency =
        panel(QStringLiteral("通貨"), QStringLiteral("金額の表示と保存に使用します。"), m_panels);
    for (const CurrencyChoice& c : CURRENCY_CHOICES) {
        auto* row = new QPushButton(
            QString::fromUtf8(c.label) + QStringLiteral("    ") + QString::fromUtf8(c.symbol),
            currency);
        // updateButtons() finds the chosen row by this name, so it must stay the prefix plus the
        // value, as in "currency_JPY".
        row->setObjectName(QStringLiteral("currency_") + QLatin1String(c.value));
        row->setProperty("role", QStringLiteral("choiceRow"));
        row->setCheckable(true);
        row->setCursor(Qt::PointingHandCursor);
        // A click on the row already chosen would uncheck it, as checkable buttons toggle.
        // updateButtons() therefore sets the checks again from m_currency, the real record of the
        // choice.
        connect(row, &QPushButton::clicked, this, [this, value = QString::fromLatin1(c.value)] {
            m_currency = value;
            updateButtons();
        });
        m_currencyRows.push_back(row);
        currency->layout()->addWidget(row);
    }
    m_currencyNote = makeLabel({}, "hint", currency);
    m_currencyNote->setObjectName(QStringLiteral("currencyNote"));
    currency->layout()->addWidget(m_currencyNote);
    static_cast<QVBoxLayout*>(currency->layout())->addStretch(1);
    m_panels->addWidget(currency);
    // fiscal
    QWidget* fiscal = panel(QStringLiteral("会計年度の開始月"),
                            QStringLiteral("年次レポートの基準月です。"), m_panels);
    m_month = new QComboBox(fiscal);
    m_month->setObjectName(QStringLiteral("fiscalMonthSelect"));
    // The month number is kept as item data, so finish() reads 1 for the first entry although its
    // index is 0.
    for (int m = 1; m <= 12; ++m) m_month->addItem(QString::number(m) + QStringLiteral("月"), m);
    fiscal->layout()->addWidget(new Field(QStringLiteral("開始月"), m_month));
    static_cast<QVBoxLayout*>(fiscal->layout())->addStretch(1);
    m_panels->addWidget(fiscal);
    // logo
    QWidget* logo = panel(
        QStringLiteral("ロゴ（任意）"),
        QStringLiteral("PDFレポートの上部に表示されます。後から設定でも変更できます。"), m_panels);
    auto* logoRow = new QHBoxLayout;
    m_logoPreview = makeLabel(QStringLiteral("KOR"), "cardTitle", logo);
    m_logoPreview->setObjectName(QStringLiteral("logoPreview"));
    m_logoPreview->setFixedSize(72, 72);
    m_logoPreview->setAlignment(Qt::AlignCenter);
    m_logoPreview->setProperty("role", QStringLiteral("logoPreview"));
    logoRow->addWidget(m_logoPreview);
    m_logoButton = makeButton(QStringLiteral("ロゴを選択"), "outline", "default", logo);
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped, which is why chooseLogo() itself has to notice a deleted wizard.
    connect(m_logoButton, &QPushButton::clicked, this, [this] { chooseLogo(); });
    logoRow->addWidget(m_logoButton);
    logoRow->addStretch(1);
    static_cast<QVBoxLayout*>(logo->layout())->addLayout(logoRow);
    static_cast<QVBoxLayout*>(logo->layout())->addStretch(1);
    m_panels->addWidget(logo);
    card->content()->addWidget(m_panels, 1);

    auto* buttons = new QHBoxLayout;
    m_back = makeButton(QStringLiteral("戻る"), "outline", "default", card);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_next = makeButton(QStringLiteral("次へ"), "default", "default", card);
    m_next->setObjectName(QStringLiteral("nextButton"));
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    card->content()->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, [this] { goTo(m_step - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // On the last step the same button saves instead of advancing; goTo(5) would merely be
        // clamped back to 4.
        if (m_step == STEP_COUNT - 1) {
            finish();
        } else {
            goTo(m_step + 1);
        }
    });
    column->addWidget(card);
    QLabel* local = makeLabel(QStringLiteral("データは") + thisComputer() +
                                  QStringLiteral("内にのみ保存されます。クラウド登録は不要です。"),
                              "hint", this);
    local->setAlignment(Qt::AlignCenter);
    column->addWidget(local);

    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // The fixed width keeps the form at 560 pixels, while the stretches on both sides take up the
    // rest of the window.
    auto* holder = new QWidget(this);
    holder->setLayout(column);
    holder->setFixedWidth(560);
    centre->addWidget(holder);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    goTo(0);
}

// Changes the step and brings the panel, progress bar, buttons and focus into line with it. The
// clamp keeps the index valid for both m_panels and m_progress.
void SetupWizard::goTo(int step) {
    m_step = std::clamp(step, 0, STEP_COUNT - 1);
    m_panels->setCurrentIndex(m_step);
    // Segments up to and including the current step are filled: at step 2 these are 0, 1 and 2,
    // three of five.
    for (int i = 0; i < STEP_COUNT; ++i)
        setStyleProperty(m_progress[static_cast<std::size_t>(i)], "filled", i <= m_step);
    updateButtons();
    // Each step starts with the keyboard on it: the name field, else the way forward.
    QTimer::singleShot(0, this, [this] {
        // This runs from the event loop and reads m_step at that moment, so after two quick moves
        // the focus suits the step reached last. With the wizard as the timer's context, nothing
        // runs once it is deleted.
        if (m_step == 1) {
            // The name offered is typed over, not added to.
            m_company->setFocus();
            m_company->selectAll();
        } else if (m_next->isEnabled())
            m_next->setFocus(Qt::TabFocusReason);
    });
}

// Receives keys the focused child left unused. A push button outside a dialog normally takes Space
// itself but lets Enter pass up to its parents, where it is caught here.
void SetupWizard::keyPressEvent(QKeyEvent* event) {
    // Enter on a focused button presses it, as Space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // focusWidget() may be null or the wizard itself; the cast turns both into null, and the key
    // then takes the ordinary path.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (enter && button && isAncestorOf(button) && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Works out the state of the controls afresh, so it can be called after a change of step, name,
// currency or m_finishing without being told which.
void SetupWizard::updateButtons() {
    m_back->setEnabled(m_step > 0);
    m_next->setText(m_step == STEP_COUNT - 1 ? QStringLiteral("開始する") : QStringLiteral("次へ"));
    // A name made of spaces counts as missing, in line with the trimming in finish().
    const bool noName = m_company->text().trimmed().isEmpty();
    // A blank name blocks the button on step 1 alone. That also keeps it from finish(), since the
    // name is edited on that step and the later ones are reached through this button.
    m_next->setEnabled(!m_finishing && !(m_step == 1 && noName));
    const QString missing = QStringLiteral("会社名を入力してください");
    m_next->setToolTip(m_step == 1 && noName ? missing : QString());
    QString hint;
    if (noName) {
        hint = missing;
    } else if (m_company->text().size() >= COMPANY_NAME_MAX) {
        // The length is counted untrimmed, as the field's own limit counts it, so the hint changes
        // just when the field stops taking characters. The prefilled "KORVELA" uses 7 of them.
        hint = tooLongText(COMPANY_NAME_MAX);
    } else {
        hint = QStringLiteral("あと%1文字").arg(COMPANY_NAME_MAX - m_company->text().size());
    }
    m_companyHint->setText(hint);
    m_companyHint->setVisible(!hint.isEmpty());
    // Setting all rows, not just the clicked one, is what makes the choice exclusive; there is no
    // button group.
    for (QPushButton* row : m_currencyRows)
        row->setChecked(row->objectName() == QStringLiteral("currency_") + m_currency);
    m_currencyNote->setText(m_currency == QLatin1String("JPY")
                                ? QStringLiteral("日本円は「整数の円」で正確に保存されます。")
                                : QStringLiteral("現在は表示用です。変換は将来対応予定です。"));
}

// Lets the user pick a picture and previews it. The path waits in m_logoPath and reaches the
// settings when finish() runs.
QCoro::Task<> SetupWizard::chooseLogo() {
    const QPointer<SetupWizard> self(this);
    m_logoButton->setEnabled(false);
    auto choosing = chooseLogoFile(m_context);
    const auto path = co_await choosing;
    if (!self) co_return;
    // Enabled again before the path is looked at, so a cancelled choice gives the button back too;
    // a logo chosen earlier then stays.
    m_logoButton->setEnabled(true);
    if (!path) co_return;
    m_logoPath = *path;
    const QPixmap image = storedPicture(m_logoPath, m_logoPreview->size(), Qt::KeepAspectRatio);
    // The picture is fitted into the 72 by 72 label without distortion: 144 by 72 becomes 72 by
    // 36.
    if (!image.isNull()) {
        m_logoPreview->setPixmap(
            image.scaled(m_logoPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    m_logoButton->setText(QStringLiteral("ロゴを変更"));
    // Chosen: Enter goes on to the next step, as on every other step.
    m_next->setFocus(Qt::OtherFocusReason);
}

// Saves the answers and ends the setup. A broken rule and a failed write both lead to the catch
// block, which shows the message and enables the button for another try.
QCoro::Task<> SetupWizard::finish() {
    if (m_finishing) co_return;
    m_finishing = true;
    updateButtons();
    Settings settings;
    settings.companyName = m_company->text().trimmed().toStdString();
    settings.currency = m_currency.toStdString();
    settings.fiscalStartMonth = m_month->currentData().toInt();
    settings.logoPath = m_logoPath;
    // From here on the values are not asked for in the wizard but are fixed starting values.
    // setupComplete is what makes RootWidget::render() choose the main layout over the wizard.
    settings.themeMode = "system";
    settings.backupSchedule = "none";
    settings.backupRetention = 30;
    settings.setupComplete = true;
    const QPointer<SetupWizard> self(this);
    // A reference of its own, because the catch block shows a toast even when the wizard, and its
    // m_context member with it, is gone.
    AppContext& context = m_context;
    try {
        if (auto broken = checkSettingsRules(settings))
            throw std::runtime_error(broken->toStdString());
        // Filled by position, so the order has to follow the members of SettingsPatch. Swapping
        // two neighbours of the same type would still compile and store each under the other's
        // setting.
        SettingsPatch patch{
            settings.companyName,     settings.currency,      settings.fiscalStartMonth,
            settings.logoPath,        settings.themeMode,     settings.backupSchedule,
            settings.backupRetention, settings.setupComplete, {}};
        db::Db& db = context.db;
        auto saving = context.write([&db, patch] { return db::saveSettings(db, patch); });
        const Settings saved = co_await saving;
        // The settings are stored by now even if the wizard is gone; what is skipped is the
        // follow-up on screen.
        if (!self) co_return;
        m_context.showToast(QStringLiteral("success"), QStringLiteral("セットアップが完了しました"),
                            QStringLiteral("KORVELA Finance へようこそ"));
        m_finishing = false;
        // Applied before setSettings(), so that the main layout is built in the saved look from
        // the start.
        m_context.app.applyTheme(QString::fromStdString(saved.themeMode));
        m_context.data.refresh();
        // Last: the root replaces this wizard with the pages once the settings say so.
        m_context.app.setSettings(saved);
        co_return;
    } catch (const std::exception& e) {
        qWarning("setup failed %s", e.what());
        context.showToast(QStringLiteral("error"), QStringLiteral("セットアップに失敗しました"),
                          QString::fromUtf8(e.what()));
    }
    // Members are used again below, so a deleted wizard ends here, after the toast that needed
    // just the context.
    if (!self) co_return;
    m_finishing = false;
    updateButtons();
}

}  // namespace korvela::shell
