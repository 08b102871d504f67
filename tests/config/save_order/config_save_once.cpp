// Saves one record with save_config and ends; check_save_order.py runs it
// under strace to see the system calls of a save in their order.
#include <cstdio>

#include "lib/config/config_store.hpp"

int main() {
    mv::AppConfig config;
    config.server_url = "https://panel.example";
    const mv::Status saved = mv::save_config("com.halvorsync.mirovane", config);
    if (!saved) {
        std::fprintf(stderr, "save_config failed: %s\n", saved.error().c_str());
        return 1;
    }
    return 0;
}
