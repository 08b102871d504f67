#pragma once
// Stamps and the signature by which a cached path list is recognised.
#include <span>
#include <string>

#include "desktop_clipboard/clipboard_cache.hpp"

namespace mv::clipboard {

// The path's size, last-write time and kind, links followed; the empty
// stamp when its metadata cannot be read.
PathStamp stamp_path(const std::string& path);

// Element-wise: size, kind and last-write time (absent in both, or equal).
bool stamps_equal(std::span<const PathStamp> a, std::span<const PathStamp> b);

// The paths, then one "{size}:{nanoseconds since 1970}:{isDir}" part per
// stamp, all joined with "|". A time not after 1970 (or absent) counts as 0.
std::string clipboard_signature(std::span<const std::string> paths, std::span<const PathStamp> stamps);

}  // namespace mv::clipboard
