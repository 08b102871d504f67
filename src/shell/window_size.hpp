#pragma once
// Window sizes as the display system accepts them: GDK refuses native
// windows wider or taller than 32,767 pixels and warns about each one.

namespace mv::shell {

inline constexpr int kMaxWindowSize = 32767;

// A window's size in pixels, held between 1 and the maximum and rounded
// (not a number: 1).
int clamp_window_size(double pixels);

// A minimum size in pixels, held between 0 and the maximum and rounded (not a
// number: 0).
int clamp_min_window_size(double pixels);

}  // namespace mv::shell
