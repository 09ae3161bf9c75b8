#pragma once

#include <functional>

namespace korvela::host {

class CommandBridge;

// What "plugin:process|exit" and "|restart" do; tests replace both.
struct ProcessControl {
    std::function<void(int code)> exit;
    std::function<void()> restart;

    // Ends the event loop; restart starts the executable again first.
    static ProcessControl system();
};

void registerProcessCommands(CommandBridge& bridge, ProcessControl control);

}  // namespace korvela::host
