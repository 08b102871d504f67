/*
 * Builds the application context from build-time data, with a new permission authority at each
 * call.
 */
#include "permissions/app_context.hpp"

namespace mv::permissions {

AppContext app_context() {
    return AppContext{
        app_manifest(),
        package_info(),
        default_window_icon(),
        LocalPageTable::builtin(),
        make_builtin_authority(),
    };
}

}  // namespace mv::permissions
