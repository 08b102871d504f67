#pragma once
// A one-off thread with a chosen stack size (std::thread cannot set one).
#include <cstddef>
#include <functional>

#include "support/result.hpp"

namespace mv::platform {

// Runs fn on a new thread whose stack holds at least stack_bytes and waits for
// it to return. Fails with the system's text when the thread cannot start.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace mv::platform
