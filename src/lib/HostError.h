#pragma once

#include <stdexcept>
#include <string>

namespace korvela::host {

// A failed host command. what() is the exact text the caller sees.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace korvela::host
