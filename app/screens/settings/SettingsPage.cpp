/*
 * Builds the settings form, fills it from the stored settings and writes it back when the save
 * button is pressed. load() runs at construction and at each real visit; until save() the edits
 * live only in the widgets and, for the logo, in m_logoPath. save() checks the values, hands them
 * to the database and then publishes the stored result to the app and its theme. The sync panel
 * and the journal card only sit on the page: save() does not read them. Both coroutines watch the
 * page through a QPointer, because it can be destroyed while they wait.
 */
#include "SettingsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

#include "AppContext.h"
#include "Attachments.h"
#include "FormFields.h"
#include "JournalAccountsCard.h"
#include "Platform.h"
#include "Repositories.h"
#include "SyncSettingsPanel.h"
#include "Validation.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::makeButton;
using shell::makeLabel;

namespace {

// What sync does, said of this computer and the owner's others (not of one system alone).
QString thisComputerSync() {
    return shell::thisComputer() +
           QStringLiteral(
               "と他の端末の間で経費・売上・商品・ねん出データを自動同期します"
               "（Supabase 無料枠・リアルタイム）");
}

// The label is only what the user sees; the key goes into the item data, which save() reads.
// Labels can be reworded without affecting stored settings, keys cannot.
QComboBox* choices(const std::vector<std::pair<const char*, const char*>>& items,
                   const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto& [key, label] : items)
        box->addItem(QString::fromUtf8(label), QString::fromLatin1(key));
    return box;
}

// findData() gives -1 for a key that is not in the box, and max() turns that into the first item.
// A stored currency of "GBP" would show as the yen entry, and the next save would then store
// "JPY".
void choose(QComboBox* box, const std::string& key) {
    box->setCurrentIndex(std::max(0, box->findData(QString::fromStdString(key))));
}

}  // namespace

SettingsPage::SettingsPage(shell::AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* header = new shell::PageHeader(QStringLiteral("設定"),
                                         QStringLiteral("ブランド情報・表示・バックアップ"), this);
    m_save = makeButton(QStringLiteral("設定を保存"), "default", "default", this);
    m_save->setObjectName(QStringLiteral("saveSettings"));
    header->addAction(m_save);
    layout->addWidget(header);

    auto* sync = new shell::Card(QStringLiteral("クラウド同期"), thisComputerSync(), this);
    sync->setObjectName(QStringLiteral("syncCard"));
    m_sync = sync->content();
    m_sync->addWidget(new SyncSettingsPanel(context, sync));
    layout->addWidget(sync);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* brand = new shell::Card(QStringLiteral("ブランド情報"),
                                  QStringLiteral("PDFレポートの上部に表示されます"), this);
    m_company = textField(QStringLiteral("companyInput"), QStringLiteral("KORVELA"), brand);
    m_currency =
        choices({{"JPY", "日本円 (JPY)"}, {"USD", "米ドル (USD)"}, {"EUR", "ユーロ (EUR)"}},
                QStringLiteral("currencySelect"), brand);
    m_month = new QComboBox(brand);
    m_month->setObjectName(QStringLiteral("fiscalMonthSelect"));
    // The items run from 1 to 12 without a gap, so load() can select a month by its index, month -
    // 1, while save() reads the number from the item data.
    for (int m = 1; m <= 12; ++m) m_month->addItem(QString::number(m) + QStringLiteral("月"), m);
    brand->content()->addWidget(new shell::Field(QStringLiteral("会社名・ブランド名"), m_company));
    auto* pair = new QHBoxLayout;
    pair->addWidget(new shell::Field(QStringLiteral("通貨"), m_currency), 1);
    pair->addWidget(new shell::Field(QStringLiteral("会計年度の開始月"), m_month), 1);
    brand->content()->addLayout(pair);
    auto* logoRow = new QHBoxLayout;
    m_logoPreview = makeLabel(QStringLiteral("KOR"), "cardTitle", brand);
    m_logoPreview->setObjectName(QStringLiteral("logoPreview"));
    // The size is fixed because showLogo() fits the picture to the label's own size, which must
    // not follow the picture in turn.
    m_logoPreview->setFixedSize(72, 72);
    m_logoPreview->setAlignment(Qt::AlignCenter);
    m_logoPreview->setProperty("role", QStringLiteral("logoPreview"));
    m_logoButton = makeButton(QStringLiteral("ロゴを選択"), "outline", "default", brand);
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    logoRow->addWidget(m_logoPreview);
    logoRow->addWidget(m_logoButton, 0, Qt::AlignVCenter);
    logoRow->addStretch(1);
    // The field takes a widget, not a layout, so preview and button are wrapped in one.
    auto* logoBox = new QWidget(brand);
    logoBox->setLayout(logoRow);
    logoRow->setContentsMargins(0, 0, 0, 0);
    brand->content()->addWidget(new shell::Field(QStringLiteral("ロゴ（PDFレポート用）"), logoBox));
    row->addWidget(brand, 1);

    auto* look = new shell::Card(
        QStringLiteral("表示"),
        shell::systemName() + QStringLiteral("のシステム設定に合わせて自動切替も可能"), this);
    m_theme = choices({{"system", "システムに合わせる"}, {"light", "ライト"}, {"dark", "ダーク"}},
                      QStringLiteral("themeSelect"), look);
    look->content()->addWidget(new shell::Field(QStringLiteral("外観"), m_theme));
    QLabel* lookNote = makeLabel(
        QStringLiteral(
            "KORVELAらしいダークモードは、黒・白・グレーのコントラストで設計されています。"),
        "hint", look);
    lookNote->setWordWrap(true);
    look->content()->addWidget(lookNote);
    look->content()->addStretch(1);
    row->addWidget(look, 1);
    layout->addLayout(row);

    auto* backups = new shell::Card(
        QStringLiteral("バックアップ"),
        QStringLiteral("データはSQLiteとして") + shell::thisComputer() +
            QStringLiteral("に保存されます。自動バックアップで安全を確保してください。"),
        this);
    m_schedule = choices({{"none", "なし（手動のみ）"},
                          {"daily", "毎日（アプリ起動時に確認）"},
                          {"weekly", "毎週（アプリ起動時に確認）"}},
                         QStringLiteral("scheduleSelect"), backups);
    m_retention =
        signedNumberField(QStringLiteral("retentionInput"), QStringLiteral("30"), backups);
    auto* backupRow = new QHBoxLayout;
    backupRow->addWidget(new shell::Field(QStringLiteral("自動バックアップ"), m_schedule), 1);
    backupRow->addWidget(new shell::Field(QStringLiteral("バックアップ保存数"), m_retention), 1);
    backups->content()->addLayout(backupRow);
    m_backupCount = makeLabel({}, "hint", backups);
    m_backupCount->setObjectName(QStringLiteral("backupCount"));
    backups->content()->addWidget(m_backupCount);
    layout->addWidget(backups);

    m_journal = new JournalAccountsCard(context, this);
    layout->addWidget(m_journal);

    auto* about = new shell::Card(QStringLiteral("このアプリについて"), {}, this);
    QLabel* name = makeLabel(QStringLiteral("KORVELA Finance"), "cardTitle", about);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addWidget(
        makeLabel(QStringLiteral(" v0.2.0 ・ 経営管理ダッシュボード"), "hint", about));
    nameRow->addStretch(1);
    about->content()->addLayout(nameRow);
    for (const char* text : {"このアプリは経営管理・内部分析を目的としています。税務申告ソフトでは"
                             "ありません。税額の自動計算は行いません。",
                             "金額は「整数の円」で正確に保存されます（将来の他通貨対応のための構造"
                             "を備えています）。"}) {
        QLabel* line = makeLabel(QString::fromUtf8(text), "hint", about);
        line->setWordWrap(true);
        about->content()->addWidget(line);
    }
    layout->addWidget(about);
    layout->addStretch(1);

    connect(m_logoButton, &QPushButton::clicked, this, [this] { chooseLogo(); });
    connect(m_save, &QPushButton::clicked, this, &SettingsPage::save);
    // The backup count follows the store while the page is open. The rest of the form does not,
    // since a full load() at each change would wipe what is being typed.
    connect(&m_context.data, &shell::DataStore::changed, this, &SettingsPage::showBackupCount);
    load();
}

void SettingsPage::showEvent(QShowEvent* event) {
    // The form starts from the stored settings at every visit; a window restored from the
    // task bar (a spontaneous show) keeps what was typed.
    if (!event->spontaneous()) load();
    QWidget::showEvent(event);
}

// Overwrites every input, a logo that was chosen but not saved included, and has the journal table
// rebuilt too. Before any settings are stored the defaults are shown.
void SettingsPage::load() {
    const auto& stored = m_context.app.state().settings;
    const Settings s = stored ? *stored : DEFAULT_SETTINGS;
    m_company->setText(QString::fromStdString(s.companyName));
    choose(m_currency, s.currency);
    // Keeps the index valid for any stored number: 4 selects index 3, 0 is raised to 1 and selects
    // index 0, 13 is lowered to 12 and selects index 11.
    m_month->setCurrentIndex(std::clamp(int(s.fiscalStartMonth), 1, 12) - 1);
    choose(m_theme, s.themeMode);
    choose(m_schedule, s.backupSchedule);
    m_retention->setText(QString::number(s.backupRetention));
    m_logoPath = s.logoPath;
    showLogo();
    showBackupCount();
    m_journal->load();
}

void SettingsPage::showBackupCount() {
    m_backupCount->setText(
        QStringLiteral("現在のバックアップ: ") +
        QString::number(m_context.data.data().backups.size()) +
        QStringLiteral("件。保存数を超えた古いバックアップは自動で削除されます。"));
}

void SettingsPage::showLogo() {
    const QPixmap image =
        shell::storedPicture(m_logoPath, m_logoPreview->size(), Qt::KeepAspectRatio);
    if (image.isNull()) {
        // The label shows either a picture or text, so the picture is taken away before the
        // placeholder is set.
        m_logoPreview->setPixmap({});
        m_logoPreview->setText(QStringLiteral("KOR"));
    } else {
        // Fits the picture into the square without distorting it: one of 300 by 150 ends up 72 by
        // 36.
        m_logoPreview->setPixmap(
            image.scaled(m_logoPreview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Goes by the path and not by the picture, so a logo that is set but yields no image still
    // offers to be changed.
    m_logoButton->setText(m_logoPath.empty() ? QStringLiteral("ロゴを選択")
                                             : QStringLiteral("ロゴを変更"));
}

QCoro::Task<> SettingsPage::chooseLogo() {
    const QPointer<SettingsPage> self(this);
    // Off while the chooser is open, so that a second one cannot be started.
    m_logoButton->setEnabled(false);
    auto choosing = shell::chooseLogoFile(m_context);
    const auto path = co_await choosing;
    if (!self) co_return;
    // Enabled before the result is looked at; otherwise a cancelled choice would leave the button
    // off.
    m_logoButton->setEnabled(true);
    // Nothing was chosen: the logo set before stays.
    if (!path) co_return;
    m_logoPath = *path;
    showLogo();
    m_context.showToast(QStringLiteral("info"), QStringLiteral("ロゴを選択しました"),
                        QStringLiteral("保存するとレポートに反映されます"));
}

QCoro::Task<> SettingsPage::save() {
    // The button is off while a save is waiting, so a second start ends here.
    if (!m_save->isEnabled()) co_return;
    Settings s;
    s.companyName = m_company->text().trimmed().toStdString();
    s.currency = m_currency->currentData().toString().toStdString();
    s.fiscalStartMonth = m_month->currentData().toInt();
    s.logoPath = m_logoPath;
    s.themeMode = m_theme->currentData().toString().toStdString();
    s.backupSchedule = m_schedule->currentData().toString().toStdString();
    bool ok = false;
    const double retention = m_retention->text().trimmed().toDouble(&ok);
    // Text that is not a number, infinity and 0 all become 30. Other numbers go on as typed, so
    // "12" gives 12 and "-5" stays -5 for the rules check below to judge.
    s.backupRetention = ok && std::isfinite(retention) && retention != 0 ? retention : 30;
    s.setupComplete = true;
    // Checked before the button is switched off, so this early return has nothing to restore and
    // the form keeps its input.
    if (const auto broken = shell::checkSettingsRules(s)) {
        qWarning("settings save failed: %s", qPrintable(*broken));
        m_context.showToast(QStringLiteral("error"), QStringLiteral("設定の保存に失敗しました"),
                            *broken);
        co_return;
    }
    const QPointer<SettingsPage> self(this);
    // m_context is reached through the page, which may be gone after the wait. The local reference
    // lets the code below use the context without it.
    shell::AppContext& context = m_context;
    const QString text = m_save->text();
    m_save->setEnabled(false);
    m_save->setText(QStringLiteral("保存中…"));
    std::optional<Settings> saved;
    QString failure;
    try {
        SettingsPatch patch;
        patch.companyName = s.companyName;
        patch.currency = s.currency;
        patch.fiscalStartMonth = s.fiscalStartMonth;
        patch.logoPath = s.logoPath;
        patch.themeMode = s.themeMode;
        patch.backupSchedule = s.backupSchedule;
        patch.backupRetention = s.backupRetention;
        patch.setupComplete = true;
        // The patch is copied into the lambda, so edits made in the form during the write do not
        // reach it.
        auto saving =
            context.write([&db = context.db, patch] { return db::saveSettings(db, patch); });
        saved = co_await saving;
    } catch (const std::exception& e) {
        qWarning("settings save failed: %s", e.what());
        failure = QString::fromUtf8(e.what());
    }
    // Only the button needs the page; the toasts and the new settings below go through the context
    // and take effect even when the page has been closed.
    if (self) {
        m_save->setEnabled(true);
        m_save->setText(text);
    }
    // Filled only when the write returned, so empty means that an exception was caught above and
    // its text is in failure.
    if (!saved) {
        context.showToast(QStringLiteral("error"), QStringLiteral("設定の保存に失敗しました"),
                          failure);
        co_return;
    }
    // Publishes what the database call returned, not the values of the form, so the app runs on
    // the settings as they were stored.
    context.app.setSettings(*saved);
    context.app.applyTheme(QString::fromStdString(saved->themeMode));
    context.showToast(QStringLiteral("success"), QStringLiteral("設定を保存しました"));
}

}  // namespace korvela::screens
