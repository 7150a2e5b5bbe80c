// The formatter tests' temporary folders: shell scripts there stand in for
// perltidy.
#pragma once

#include "support/temp_dir.hpp"

namespace vandrel::ide::format::testing {

using TempDir = vandrel::test_support::TempDir;

} // namespace vandrel::ide::format::testing
