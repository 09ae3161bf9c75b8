#pragma once

#include "Modal.h"

namespace korvela::shell {

struct AppContext;

// Asks before a locked page opens; any way of closing it other than "はい" is "いいえ".
class GateDialog : public Modal {
    Q_OBJECT

public:
    GateDialog(AppContext& context, const QString& page, QWidget* parent);
};

}  // namespace korvela::shell
