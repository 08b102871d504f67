#pragma once
// The application context: everything the application tells the shell about
// itself before the event loop starts. Fixed when the program is built; only
// the permission table grows afterwards (see panel_grant.hpp).
#include <memory>

#include "permissions/app_identity.hpp"
#include "permissions/authority.hpp"
#include "permissions/local_page_table.hpp"
#include "permissions/window_icon.hpp"

namespace mv::permissions {

struct AppContext {
    AppManifest config;
    PackageInfo package;
    WindowIcon default_window_icon;
    LocalPageTable local_pages;
    std::shared_ptr<PermissionAuthority> authority;
};

// Builds the context; reads no file and no environment. A manifest that does
// not resolve ends the process (a broken build).
AppContext app_context();

}  // namespace mv::permissions
