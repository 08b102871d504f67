#pragma once
// A page's document as the client names it wherever it keeps something for
// it: the lane its queued calls join, its share of the file pool, what it
// opened and began. One document a window's view committed: two never share
// one, not even a reload of the same address or a window that takes a
// closed one's label.
#include <cstdint>
#include <string>

namespace mv::shell {

struct DocumentId {
    // The window's instance, never reused.
    std::uint64_t window = 0;
    // Which of the window's main-frame commits (counted for each new view
    // too) showed the document.
    std::uint64_t commit = 0;

    bool operator==(const DocumentId&) const = default;
    // As a key of text, for what keeps its entries by one ("window commit").
    std::string key() const { return std::to_string(window) + ' ' + std::to_string(commit); }
};

}  // namespace mv::shell
