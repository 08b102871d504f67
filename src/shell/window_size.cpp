#include "shell/window_size.hpp"

#include <algorithm>
#include <cmath>

namespace mv::shell {

namespace {

// Clamps before rounding, so that no value reaches the int conversion out of
// its range; infinities end at the nearer bound.
int clamp_rounded(double pixels, int lowest) {
    if (std::isnan(pixels)) pixels = lowest;
    return static_cast<int>(std::lround(std::clamp(pixels, double(lowest), double(kMaxWindowSize))));
}

}  // namespace

int clamp_window_size(double pixels) { return clamp_rounded(pixels, 1); }

int clamp_min_window_size(double pixels) { return clamp_rounded(pixels, 0); }

}  // namespace mv::shell
