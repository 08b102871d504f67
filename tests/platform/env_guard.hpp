#pragma once
// Saves the given environment variables and puts them back when it ends.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"

namespace mv::testing {

class EnvGuard {
public:
    explicit EnvGuard(std::vector<std::string> names) {
        for (auto& name : names) {
            auto value = platform::env_present(name) ? platform::env_get(name) : std::nullopt;
            saved_.emplace_back(std::move(name), std::move(value));
        }
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                platform::env_set(name, *value);
            } else {
                platform::env_remove(name);
            }
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets a variable when value holds one, removes it otherwise.
inline void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        platform::env_set(name, *value);
    } else {
        platform::env_remove(name);
    }
}

}  // namespace mv::testing
