#pragma once

#include <nlohmann/json.hpp>

namespace korvela {

// Member order of result rows and payloads is kept as written.
using Json = nlohmann::ordered_json;

}  // namespace korvela
