#pragma once

#include "Modal.h"
#include "ShopImport.h"

namespace korvela::screens {

// What a shop import will do, shown before anything is stored: the orders it adds with
// their total, the ones already there, the ones it cannot store and why, the products it
// makes. "取り込む" says go, "キャンセル" (or Escape, or the backdrop) says stop.
class ShopImportPreview : public shell::Modal {
    Q_OBJECT

public:
    ShopImportPreview(const exports::ImportResult& plan, QWidget* parent);

Q_SIGNALS:
    void decided(bool import);
};

// The success notice's description: each count of a finished import.
QString importSummary(const exports::ImportResult& result);

}  // namespace korvela::screens
