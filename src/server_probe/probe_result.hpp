#pragma once
// The outcome of checking one panel address.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace mv::probe {

struct ProbeResult {
    bool ok = false;
    std::string normalized_url;  // never absent
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> panel_name;
    std::optional<std::string> error;  // absent exactly when ok
};

// A failed result that carries nothing but the address and the message.
ProbeResult failed_probe(std::string normalized_url, std::string error);

// {"ok":..,"normalized_url":..,"product":..,"version":..,"panel_name":..,"error":..}
// in that order, absent texts as null.
OrderedJson to_json(const ProbeResult& result);

}  // namespace mv::probe
