#pragma once

namespace korvela::shell {
class RootWidget;
}

namespace korvela::screens {

// Puts the screens and dialogs into the shell: pages of the main layout and quick-add.
void installScreens(shell::RootWidget& root);

}  // namespace korvela::screens
