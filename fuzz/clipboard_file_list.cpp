// A received clipboard file list and the checks of its names: every name the
// parser gives is accepted or refused, and the accepted ones sort by the
// order the receive session creates the tree in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desktop_clipboard/file_descriptor_list.hpp"
#include "desktop_clipboard/receive_names.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = mv::clipboard::parse_file_list(std::span(data, size));
    if (!list) return 0;
    std::vector<std::string> accepted;
    for (const auto& descriptor : *list) {
        if (auto name = mv::clipboard::accept_relative_path(descriptor.relative_path)) {
            MV_FUZZ_CHECK(!name->parts.empty());
            for (const auto& part : name->parts) MV_FUZZ_CHECK(part != ".." && part != "." && !part.empty());
            accepted.push_back(name->relative_path);
        }
    }
    for (const auto& a : accepted) {
        MV_FUZZ_CHECK(!mv::clipboard::relative_path_before(a, a));
        for (const auto& b : accepted) {
            MV_FUZZ_CHECK(!(mv::clipboard::relative_path_before(a, b) && mv::clipboard::relative_path_before(b, a)));
        }
    }
    std::sort(accepted.begin(), accepted.end(), [](const std::string& a, const std::string& b) {
        return mv::clipboard::relative_path_before(a, b);
    });
    return 0;
}
