#pragma once

#include "DialogService.h"

namespace korvela::host {

// Qt's dialogs, always shown on the GUI thread whichever thread asks.
class QtDialogs : public DialogProvider {
public:
    QStringList open(const OpenRequest& request) override;
    std::optional<QString> save(const SaveRequest& request) override;
    bool message(const MessageRequest& request) override;
    int choose(const MessageRequest& request) override;
};

}  // namespace korvela::host
