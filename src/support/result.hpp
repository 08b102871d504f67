#pragma once
// Errors are values: every fallible operation returns a Result whose error is
// the human-readable text that pages and users see.
#include <expected>
#include <string>

namespace mv {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace mv
