#pragma once

#include <optional>
#include <string>

namespace korvela::shell {

struct AppContext;

// Lets the user pick an image and copies it into the application folder as
// "logo-<milliseconds>.<extension>". Nothing when cancelled; a failure shows its notice.
std::optional<std::string> chooseLogoFile(AppContext& context);

}  // namespace korvela::shell
