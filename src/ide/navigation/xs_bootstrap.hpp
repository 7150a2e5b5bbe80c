// XS loader calls (`XSLoader::load`, `DynaLoader::bootstrap`, a bare
// `bootstrap`, `Name::bootstrap`) recognised in the cursor's window, and the
// boot function of the module in its `.xs` source. Also the fixed list of
// core modules that have no file to go to. Pure but for reading the `.xs`
// file; safe on any thread.
#pragma once

#include "base/wire_location.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::navigation {

struct BootstrapArgument {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string module;
};

// `__PACKAGE__` as the current package; otherwise a name with "::" (after
// `'` separators) or an upper-case first letter; none for anything else.
std::optional<std::string> normalize_bootstrap_module(std::string_view candidate, std::string_view current_package);
std::optional<BootstrapArgument> parse_bootstrap_argument(std::string_view text, std::size_t start,
                                                          std::string_view current_package);
std::optional<std::string> extract_xs_loader_target(std::string_view window, std::size_t cursor,
                                                    std::string_view current_package, std::string_view call);
// The four loader forms in order; the module the call at the cursor loads.
std::optional<std::string> recognise_xs_bootstrap(std::string_view window, std::size_t cursor,
                                                  std::string_view current_package);

// `boot_Foo__Bar` in the `.xs` file, columns in UTF-16 units; the file's
// start when it cannot be read or holds no such name. None when the path
// makes no URI.
std::optional<base::WireLocation> xs_bootstrap_location(const std::filesystem::path& xs_path, std::string_view module);

bool is_core_perl_module(std::string_view module);

} // namespace vandrel::ide::navigation
