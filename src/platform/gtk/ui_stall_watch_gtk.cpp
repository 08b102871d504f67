// The UI stall watch on GLib: a 10 ms timeout at default priority (the
// priority of input and redraw events) that notes the gaps between its runs.
#include <glib.h>

#include <cstdio>

#include "platform/ui_stall_watch.hpp"

namespace mv::platform {
namespace {

constexpr guint kTickMs = 10;
constexpr gint64 kReportFromUs = 20 * 1000;

gint64 last_tick_us = 0;

gboolean on_tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    const gint64 gap = now - last_tick_us;
    last_tick_us = now;
    if (gap >= kReportFromUs) {
        std::fprintf(stderr, "[ui-stall] end=%lld gap=%.1f\n", static_cast<long long>(g_get_real_time() / 1000),
                     static_cast<double>(gap) / 1000.0);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void start_ui_stall_watch() {
    last_tick_us = g_get_monotonic_time();
    g_timeout_add_full(G_PRIORITY_DEFAULT, kTickMs, on_tick, nullptr, nullptr);
}

}  // namespace mv::platform
