// The records of the core's configuration calls: the messages a project file
// leaves for the user and the settings an editor pushes, as the
// configuration layer reads them. Plain values.
#pragma once

#include "config/reporting/user_messages.hpp"
#include "config/store/config_store.hpp"

namespace vandrel::server {

using config::UserMessage;
// What the protocol side reads a pushed section with.
using config::SettingsSection;

} // namespace vandrel::server
