#include "permissions/window_icon.hpp"

#include "permissions/generated_data.hpp"

namespace mv::permissions {

WindowIcon default_window_icon() {
    return WindowIcon{data::kWindowIconWidth, data::kWindowIconHeight, data::kWindowIconRgba};
}

}  // namespace mv::permissions
