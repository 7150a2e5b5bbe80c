// Mojolicious routes: `->to('users#show')` and its two key/value forms name
// an action sub in a controller class by convention
// (`App::Controller::Users::show`); the index says where that sub is.
#pragma once

#include "base/wire_location.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::navigation {

// `users`, `admin-users`, `admin/users`, `Admin::Users`, `user_admin` as a
// controller's package segments joined with "::" (`Users`, `Admin::Users`,
// `UserAdmin`); empty when nothing is left.
std::string mojolicious_controller_segments(std::string_view controller);

// The action under the cursor of a route in `window` (cursor inside the
// controller or action text), looked up in `current_package`'s application
// namespace (a trailing `::App` dropped).
std::optional<base::WireLocation> resolve_mojolicious_route_definition(const workspace::WorkspaceIndex& index,
                                                                       std::string_view current_package,
                                                                       std::string_view window, std::size_t cursor);

} // namespace vandrel::ide::navigation
