// Finding a command by name: the names of kCommandNames grouped by byte
// length at build time, then exact comparisons with the names of that length.
#include "commands/command_names.hpp"

#include <cstddef>
#include <cstdint>

namespace mv {
namespace {

constexpr std::size_t kLongest = std::ranges::max(kCommandNames, {}, &std::string_view::size).size();

// The names ordered by length, and where the names of each length begin:
// those of length n are names[begin[n]] up to names[begin[n + 1]].
struct NamesByLength {
    std::array<std::string_view, kCommandNames.size()> names{};
    std::array<std::uint8_t, kLongest + 2> begin{};
};

constexpr NamesByLength group_by_length() {
    NamesByLength index;
    std::size_t at = 0;
    for (std::size_t length = 0; length < index.begin.size(); ++length) {
        index.begin[length] = static_cast<std::uint8_t>(at);
        for (std::string_view name : kCommandNames) {
            if (name.size() == length) index.names[at++] = name;
        }
    }
    return index;
}

constexpr NamesByLength kByLength = group_by_length();

constexpr bool names_are_unique() {
    auto names = kCommandNames;
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}

constexpr std::size_t most_of_one_length() {
    std::size_t most = 0;
    for (std::size_t length = 0; length + 1 < kByLength.begin.size(); ++length) {
        most = std::max<std::size_t>(most, kByLength.begin[length + 1] - kByLength.begin[length]);
    }
    return most;
}

static_assert(kCommandNames.size() < 256, "the index counts names in bytes");
static_assert(names_are_unique(), "a command is named twice");
static_assert(most_of_one_length() <= 5, "a lookup compares at most five names");

}  // namespace

std::optional<std::string_view> find_command(std::string_view name) {
    if (name.size() > kLongest) return std::nullopt;
    for (std::size_t i = kByLength.begin[name.size()]; i < kByLength.begin[name.size() + 1]; ++i) {
        if (kByLength.names[i] == name) return kByLength.names[i];
    }
    return std::nullopt;
}

}  // namespace mv
