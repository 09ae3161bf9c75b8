/*
 * Drives one form that both creates and edits a product; whether m_product holds a record decides
 * which. setProduct copies a record, or a blank default one, into the widgets, and from then on
 * the widgets and m_imagePath hold the state being edited. save checks the dates and then the
 * texts through checkProductForm, gathers everything into a ProductInput and hands the database
 * write to runSave, whose result goes on to finishSave. choosePicture and save are coroutines, so
 * the dialog's state can change between their start and their end.
 */
#include "ProductFormDialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>

#include "AppContext.h"
#include "Attachments.h"
#include "CostModel.h"
#include "DateField.h"
#include "FormActions.h"
#include "FormFields.h"
#include "Repositories.h"
#include "Validation.h"
#include "Widgets.h"

namespace korvela::screens {

using shell::Field;

namespace {

// Saved texts go through the same trimming that checkProductForm applies before measuring, so the
// length checked is the length stored. A field of spaces becomes an empty string.
QString trimmed(const QLineEdit* field) {
    return field->text().trimmed();
}

}  // namespace

// Returns the message of the first rule broken, in the order below, or nothing when the form may
// be saved. A form with a 51-character SKU and no name therefore reports the SKU first. The memo
// is measured untrimmed because save stores it untrimmed.
std::optional<QString> checkProductForm(const ProductFormText& f) {
    const auto longer = [](const QString& text, const QString& label,
                           int max) -> std::optional<QString> {
        // The limit itself still passes: with max 50, 50 characters are accepted and 51 refused.
        // QString counts UTF-16 units, so a character outside the basic plane, such as most emoji,
        // counts as two.
        if (text.size() > max)
            return label + QStringLiteral("は%1文字以内で入力してください").arg(max);
        return std::nullopt;
    };
    if (auto e = longer(f.productId.trimmed(), QStringLiteral("商品ID"), 50)) return e;
    if (auto e = longer(f.sku.trimmed(), QStringLiteral("SKU"), 50)) return e;
    // Tested after trimming, so a name made of spaces counts as missing. This is the one text that
    // has an explicit emptiness check here.
    if (f.name.trimmed().isEmpty()) return QStringLiteral("商品名は必須です");
    if (auto e = longer(f.name.trimmed(), QStringLiteral("商品名"), 120)) return e;
    if (auto e = longer(f.category.trimmed(), QStringLiteral("カテゴリー"), 60)) return e;
    if (auto e = longer(f.variation.trimmed(), QStringLiteral("バリエーション"), 60)) return e;
    if (auto e = longer(f.size.trimmed(), QStringLiteral("サイズ"), 30)) return e;
    if (auto e = longer(f.color.trimmed(), QStringLiteral("カラー"), 30)) return e;
    // Just the error of the read is used here. save reads the number again with fieldWhole, so
    // that call relies on this range check having passed.
    if (auto price = readField(f.price, QStringLiteral("販売価格"), 0, domain::MAX_YEN);
        price.error)
        return price.error;
    if (auto e = longer(f.memo, QStringLiteral("メモ"), 2000)) return e;
    if (auto cost =
            readField(f.breakEvenInitialCost, QStringLiteral("開発・初期費用"), 0, domain::MAX_YEN);
        cost.error)
        return cost.error;
    return std::nullopt;
}

// Builds every widget once and ends with setProduct, which writes to nearly all of them. A new
// widget that setProduct touches must be created before that last call.
ProductFormDialog::ProductFormDialog(shell::AppContext& context, QWidget* parent)
    : Modal(QStringLiteral("＋ 商品追加"),
            QStringLiteral("商品情報を登録します。原価とロットは商品ページから登録できます。"),
            true, parent),
      m_context(context) {
    setObjectName(QStringLiteral("productForm"));
    m_name = textField(QStringLiteral("nameInput"), QStringLiteral("KORVELA Logo Tee"), this);
    m_productId = textField(QStringLiteral("productIdInput"), QStringLiteral("P-001"), this);
    m_sku = textField(QStringLiteral("skuInput"), QStringLiteral("KOR-TEE-001"), this);
    m_category = textField(QStringLiteral("categoryInput"), QStringLiteral("Tシャツ"), this);
    m_variation = textField(QStringLiteral("variationInput"), QStringLiteral("定番"), this);
    m_size = textField(QStringLiteral("sizeInput"), QStringLiteral("M"), this);
    m_color = textField(QStringLiteral("colorInput"), QStringLiteral("Black"), this);
    m_price = signedNumberField(QStringLiteral("priceInput"), QStringLiteral("8800"), this);
    m_costMethod = new QComboBox(this);
    m_costMethod->setObjectName(QStringLiteral("costMethodSelect"));
    // Each entry carries its enum value as item data. setProduct and save go through that data and
    // not the row number, so the order of the labels is free to change.
    for (const auto& [method, label] : domain::COST_METHOD_LABELS)
        m_costMethod->addItem(qText(label), static_cast<int>(method));
    m_initialCost =
        signedNumberField(QStringLiteral("initialCostInput"), QStringLiteral("100000"), this);
    m_saleStart = optionalDateField(QStringLiteral("saleStartInput"), this);
    m_saleEnd = optionalDateField(QStringLiteral("saleEndInput"), this);
    m_active = new QComboBox(this);
    m_active->setObjectName(QStringLiteral("activeSelect"));
    // The order of these two entries matters: setProduct selects row 0 for an active product and
    // row 1 for an inactive one, while save reads the bool stored with the entry.
    m_active->addItem(QStringLiteral("有効"), true);
    m_active->addItem(QStringLiteral("無効"), false);
    m_memo = multiLineField(QStringLiteral("memoInput"), 2, this);
    m_memo->setPlaceholderText(QStringLiteral("商品の特徴や備考"));

    m_picture = shell::makeLabel(QStringLiteral("KOR"), "logoPreview", this);
    m_picture->setObjectName(QStringLiteral("picturePreview"));
    // showPicture asks for a picture of the label's current size, and the constructor's setProduct
    // gets there before any layout has run. The fixed size makes that 64 by 64 from the start.
    m_picture->setFixedSize(64, 64);
    m_picture->setAlignment(Qt::AlignCenter);
    m_pictureButton = shell::makeButton(QStringLiteral("画像を選択"), "outline", "small", this);
    m_pictureButton->setObjectName(QStringLiteral("pictureButton"));
    auto* pictureRow = new QWidget(this);
    auto* pictureLayout = new QHBoxLayout(pictureRow);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->setSpacing(12);
    pictureLayout->addWidget(m_picture);
    pictureLayout->addWidget(m_pictureButton);
    pictureLayout->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(new Field(QStringLiteral("商品名"), m_name), 0, 0, 1, 2);
    grid->addWidget(new Field(QStringLiteral("商品ID"), m_productId), 1, 0);
    grid->addWidget(new Field(QStringLiteral("SKU"), m_sku), 1, 1);
    grid->addWidget(new Field(QStringLiteral("カテゴリー"), m_category), 2, 0);
    grid->addWidget(new Field(QStringLiteral("バリエーション"), m_variation), 2, 1);
    grid->addWidget(new Field(QStringLiteral("サイズ"), m_size), 3, 0);
    grid->addWidget(new Field(QStringLiteral("カラー"), m_color), 3, 1);
    grid->addWidget(new Field(QStringLiteral("販売価格 (円)"), m_price), 4, 0);
    grid->addWidget(new Field(QStringLiteral("原価の計算方法"), m_costMethod), 4, 1);
    grid->addWidget(new Field(QStringLiteral("開発・初期費用 (円)"), m_initialCost,
                              QStringLiteral("損益分岐点の計算に使います")),
                    5, 0, 1, 2);
    grid->addWidget(new Field(QStringLiteral("販売開始日"), m_saleStart), 6, 0);
    grid->addWidget(new Field(QStringLiteral("販売終了日"), m_saleEnd), 6, 1);
    grid->addWidget(new Field(QStringLiteral("有効 / 無効"), m_active), 7, 0);
    grid->addWidget(new Field(QStringLiteral("商品画像"), pictureRow), 8, 0, 1, 2);
    grid->addWidget(new Field(QStringLiteral("メモ"), m_memo), 9, 0, 1, 2);
    body()->addLayout(grid);

    m_pricePreview = shell::makeLabel({}, "hint", this);
    m_pricePreview->setObjectName(QStringLiteral("pricePreview"));
    body()->addWidget(m_pricePreview);
    // Sales of the closed books keep the cost they were filed with, whatever the method now.
    m_filedNote = shell::makeLabel(
        QStringLiteral("原価の計算方法を変えても、締め日以前の売上の原価は変わりません"), "hint",
        this);
    m_filedNote->setObjectName(QStringLiteral("filedCostNote"));
    m_filedNote->setWordWrap(true);
    body()->addWidget(m_filedNote);

    m_error = addErrorLine();
    m_save = addCancelAndSave(QStringLiteral("登録"));
    connect(m_save, &QPushButton::clicked, this, &ProductFormDialog::save);
    // The returned task is dropped, and a QCoro coroutine keeps running without it. Nothing here
    // waits for the choice to finish, so choosePicture has to check for itself that the dialog
    // still exists.
    connect(m_pictureButton, &QPushButton::clicked, this, [this] { choosePicture(); });
    // Closing hides the dialog and keeps its widgets and their contents, which is why opening has
    // to clear the form for a new product.
    connect(this, &Modal::closeRequested, this, &QWidget::hide);
    connect(m_price, &QLineEdit::textChanged, this, [this] {
        m_pricePreview->setText(QStringLiteral("販売価格: ") + yen(fieldWhole(m_price->text())));
    });
    setProduct(std::nullopt);
}

// An empty argument means a new product. value_or then supplies a default Product, so both cases
// fill the fields through the same lines. m_product is kept because save takes the id to update
// from it.
void ProductFormDialog::setProduct(std::optional<Product> product) {
    m_product = std::move(product);
    const Product p = m_product.value_or(Product{});
    // The test of m_product comes first so that its id is not read when there is no product; the
    // note stays hidden for a new one.
    m_filedNote->setVisible(m_product && m_context.data.data().filed.filedCostOf(m_product->id));
    setTitle(m_product ? QStringLiteral("商品を編集") : QStringLiteral("＋ 商品追加"));
    m_save->setText(m_product ? QStringLiteral("保存") : QStringLiteral("登録"));
    m_name->setText(qText(p.name));
    m_productId->setText(qText(p.productId));
    m_sku->setText(qText(p.sku));
    m_category->setText(qText(p.category));
    m_variation->setText(qText(p.variation));
    m_size->setText(qText(p.size));
    m_color->setText(qText(p.color));
    // A zero shows as an empty field.
    m_price->setText(p.price == 0 ? QString() : QString::number(p.price));
    m_initialCost->setText(p.breakEvenInitialCost == 0 ? QString()
                                                       : QString::number(p.breakEvenInitialCost));
    // findData returns -1 for a method that has no entry in COST_METHOD_LABELS, which would leave
    // the box with nothing selected.
    m_costMethod->setCurrentIndex(m_costMethod->findData(static_cast<int>(p.costMethod)));
    setOptionalDate(m_saleStart, p.saleStartDate);
    setOptionalDate(m_saleEnd, p.saleEndDate);
    m_active->setCurrentIndex(p.isActive ? 0 : 1);
    m_memo->setPlainText(qText(p.memo));
    m_imagePath = qText(p.imagePath);
    // Set directly because textChanged fires on a real change alone. On the first call a price of
    // 0 puts an empty text into an already empty field, no signal comes, and the preview would
    // stay blank.
    m_pricePreview->setText(QStringLiteral("販売価格: ") + yen(fieldWhole(m_price->text())));
    // Reads m_imagePath, so it must follow the assignment above.
    showPicture();
    m_error->hide();
}

// For a new product the reset also drops a picture path left from an earlier, cancelled entry.
// When editing, the fields stay as they are and just the error line is cleared.
void ProductFormDialog::opening() {
    // A form for a new product starts empty every time it opens.
    if (!m_product) setProduct(std::nullopt);
    m_error->hide();
    m_name->setFocus();
}

void ProductFormDialog::showPicture() {
    const QPixmap picture = shell::storedPicture(m_imagePath.toStdString(), m_picture->size(),
                                                 Qt::KeepAspectRatioByExpanding);
    if (picture.isNull()) {
        // The pixmap is cleared before the text is set, since setting a pixmap on a QLabel removes
        // its text.
        m_picture->setPixmap({});
        m_picture->setText(QStringLiteral("KOR"));
    } else {
        m_picture->setPixmap(picture);
    }
    // Depends on the path and not on the loaded picture: a path whose picture comes back null
    // shows the placeholder, yet the button still offers to change it.
    m_pictureButton->setText(m_imagePath.isEmpty() ? QStringLiteral("画像を選択")
                                                   : QStringLiteral("画像を変更"));
}

// The button is disabled during the wait so that a second choice can't start. The dialog may be
// destroyed meanwhile, so self is tested before any member is touched. An empty result keeps the
// former picture. A new path stays in m_imagePath and reaches the product when save runs.
QCoro::Task<> ProductFormDialog::choosePicture() {
    const QPointer<ProductFormDialog> self(this);
    m_pictureButton->setEnabled(false);
    auto choosing = shell::attachFile(m_context, {"画像",
                                                  {"png", "jpg", "jpeg", "webp"},
                                                  "images",
                                                  "product",
                                                  false,
                                                  QStringLiteral("画像の読み込みに失敗しました")});
    const auto stored = co_await choosing;
    if (!self) co_return;
    m_pictureButton->setEnabled(true);
    if (!stored) co_return;
    m_imagePath = QString::fromStdString(*stored);
    showPicture();
}

QCoro::Task<> ProductFormDialog::save() {
    if (!m_save->isEnabled()) co_return;
    m_error->hide();
    const ProductFormText form{m_name->text(),       m_productId->text(), m_sku->text(),
                               m_category->text(),   m_variation->text(), m_size->text(),
                               m_color->text(),      m_price->text(),     m_initialCost->text(),
                               m_memo->toPlainText()};
    // The dates are not part of ProductFormText, so they are checked here, ahead of the texts: a
    // bad start date is reported before a missing name.
    for (const auto& [field, label] : {std::pair{m_saleStart, QStringLiteral("販売開始日")},
                                       std::pair{m_saleEnd, QStringLiteral("販売終了日")}})
        if (const auto problem = dateProblem(field, label)) {
            m_error->setText(*problem);
            m_error->show();
            co_return;
        }
    if (const auto failure = checkProductForm(form)) {
        m_error->setText(*failure);
        m_error->show();
        co_return;
    }

    ProductInput input;
    input.name = trimmed(m_name).toStdString();
    input.productId = trimmed(m_productId).toStdString();
    input.sku = trimmed(m_sku).toStdString();
    input.category = trimmed(m_category).toStdString();
    input.variation = trimmed(m_variation).toStdString();
    input.size = trimmed(m_size).toStdString();
    input.color = trimmed(m_color).toStdString();
    input.price = fieldWhole(m_price->text());
    input.breakEvenInitialCost = fieldWhole(m_initialCost->text());
    input.costMethod = static_cast<CostMethod>(m_costMethod->currentData().toInt());
    input.saleStartDate = optionalDate(m_saleStart);
    input.saleEndDate = optionalDate(m_saleEnd);
    input.isActive = m_active->currentData().toBool();
    input.imagePath = m_imagePath.toStdString();
    input.memo = m_memo->toPlainText().toStdString();

    shell::AppContext& context = m_context;
    db::Db& db = context.db;
    // Taken before the wait, so a later setProduct can't change which record is written or which
    // success message is chosen.
    const std::optional<RecordId> editing =
        m_product ? std::optional<RecordId>(m_product->id) : std::nullopt;
    auto saving = runSave(
        context, m_save,
        [&db, input, editing] {
            // The work uses copies of the input and the id and captures no dialog pointer, so it
            // reads no widgets. The database is held by reference and must outlive the save.
            if (!editing) {
                db::createProduct(db, input);
                return;
            }
            ProductPatch patch;
            patch.productId = input.productId;
            patch.sku = input.sku;
            patch.name = input.name;
            patch.category = input.category;
            patch.variation = input.variation;
            patch.size = input.size;
            patch.color = input.color;
            patch.price = input.price;
            patch.imagePath = input.imagePath;
            patch.memo = input.memo;
            // A cleared date goes into the patch as an explicit null and is not left out of it.
            const auto date = [](const std::optional<std::string>& d) {
                return d ? PatchField<std::string>(*d) : PatchField<std::string>(nullptr);
            };
            patch.saleStartDate = date(input.saleStartDate);
            patch.saleEndDate = date(input.saleEndDate);
            // isActive is optional in ProductInput, but save has always filled it by now, so the
            // default does not come into play here.
            patch.isActive = input.isActive.value_or(true);
            patch.costMethod = input.costMethod;
            patch.breakEvenInitialCost = input.breakEvenInitialCost;
            db::updateProduct(db, *editing, patch);
        },
        "product save failed", QStringLiteral("保存に失敗しました"));
    const std::optional<QString> failure = co_await saving;
    // The failure is passed on without being examined, together with the error label, the success
    // text and the refresh, so finishSave decides between them. The refresh captures the context
    // and not the dialog.
    auto finishing = finishSave(
        context, this, m_error, failure,
        editing ? QStringLiteral("商品を更新しました") : QStringLiteral("商品を登録しました"),
        qText(input.name), [&context] { return context.data.refreshProducts(); });
    co_await finishing;
}

}  // namespace korvela::screens
