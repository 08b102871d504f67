/*
 * Keeps the pages' certificate rule in one process-wide atomic, which stays unknown until start-up
 * fixes it; address_check_strict uses the saved setting while it is unknown.
 */
#include "server_probe/certificate_rule.hpp"

#include <atomic>

namespace mv::probe {
namespace {

enum Rule : int { kUnknown, kLenient, kChecked };

// A function-local static, so the atomic exists on first use from any thread.
std::atomic<int>& rule() {
    static std::atomic<int> value{kUnknown};
    return value;
}

}  // namespace

void fix_pages_certificate_rule(bool checked) { rule().store(checked ? kChecked : kLenient); }

std::optional<bool> pages_certificate_rule() {
    const int value = rule().load();
    if (value == kUnknown) return std::nullopt;
    return value == kChecked;
}

bool address_check_strict(bool saved_tls_strict) { return pages_certificate_rule().value_or(saved_tls_strict); }

}  // namespace mv::probe
