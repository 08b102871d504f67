#pragma once
// One pass over a JSON text before the reader builds values from it: how deep
// its arrays and objects nest, and where a string holds a lone surrogate
// escape ("\ud800" not followed by a low half, or a low half on its own).
// Only string state is tracked: for a text that is no JSON the result says
// nothing, and the reader reports the fault.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mv {

struct JsonTextScan {
    // The offset of the first "[" or "{" that opens a level beyond the limit.
    std::optional<std::size_t> too_deep_at;
    // The offsets of the backslashes of lone surrogate escapes, in order
    // (each escape is six bytes long). Gathered only up to too_deep_at.
    std::vector<std::size_t> lone_surrogates;
};

JsonTextScan scan_json_text(std::string_view text, std::size_t max_nesting);

}  // namespace mv
