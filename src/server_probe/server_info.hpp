#pragma once
// Judges the body of a panel's server-information answer.
#include <string>
#include <string_view>

#include "server_probe/probe_result.hpp"

namespace mv::probe {

inline constexpr std::string_view kBodyError = "Invalid JSON: error decoding response body";
inline constexpr std::string_view kNotAPanel = "Not a Halvorsync panel";

// The result for a body that arrived whole after a success status.
ProbeResult judge_server_info(std::string normalized_url, std::string_view body);

}  // namespace mv::probe
