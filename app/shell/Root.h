#pragma once

class QWidget;

namespace korvela::host {
class Host;
}

namespace korvela::shell {

// The window's content: the start-up screen while the database opens.
QWidget* createRoot(host::Host& host);

}  // namespace korvela::shell
