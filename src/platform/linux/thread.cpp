/*
 * Runs a function on a new thread whose stack size the caller picks, then waits for that thread to
 * finish. Any pthread failure becomes a failed Status carrying the system's error text.
 */
#include "platform/thread.hpp"

#include <limits.h>
#include <pthread.h>

#include "platform/system_error.hpp"

namespace mv::platform {
namespace {

// Passed to pthread_create as the thread's entry point, it casts the argument back to the caller's
// std::function and calls it.
void* run_function(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    if (int rc = ::pthread_attr_init(&attr); rc != 0) return fail(system_error_text(rc));
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    // Asks below PTHREAD_STACK_MIN are raised to that minimum, because pthread_attr_setstacksize
    // rejects smaller sizes.
    if (stack_bytes < minimum) stack_bytes = minimum;
    int rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    // Passing &fn works because the thread is joined before this function returns and fn goes out
    // of scope.
    if (rc == 0) rc = ::pthread_create(&thread, &attr, run_function, &fn);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return fail(system_error_text(rc));
    if (rc = ::pthread_join(thread, nullptr); rc != 0) return fail(system_error_text(rc));
    return {};
}

}  // namespace mv::platform
