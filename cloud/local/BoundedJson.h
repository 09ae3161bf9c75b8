#pragma once

#include <string_view>

#include "Json.h"

namespace korvela::cloud {

// Parses JSON sent by a client, refusing nesting deeper than `maxDepth` before the
// (recursive) parser sees it: 100,000 nested arrays must not take the stack. Invalid or too
// deep text gives a discarded value, as Json::parse without exceptions does.
inline Json parseBounded(std::string_view text, int maxDepth = 64) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return Json(Json::value_t::discarded);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return Json::parse(text, nullptr, false);
}

}  // namespace korvela::cloud
