// The two jumps of the commands: from a module to its test file, and from a
// file to the first workspace module it uses. Both read only file status
// (and the file's text) and start no program.
// Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::commands {

struct GoToTestAnswer {
  bool found = false;
  std::string module;                         // when found
  std::filesystem::path path;                 // when found
  std::vector<std::filesystem::path> candidates; // when not found: where it looked (empty: not a module path)
};

// The package named by the path below its last "lib" folder, looked for as
// t/foo-bar.t, t/foo_bar.t, t/bar.t and t/lib/Foo/Bar.t under the root.
GoToTestAnswer go_to_test(const std::vector<std::filesystem::path>& roots, const std::filesystem::path& file);

struct ModuleLookupAnswer {
  std::string module;
  std::filesystem::path path;
};

// The module of the first `use` line of `text` whose file exists under the
// root's lib folder (pragmas, versions and common CPAN names skipped).
std::optional<ModuleLookupAnswer> go_to_implementation(const std::vector<std::filesystem::path>& roots,
                                                       const std::filesystem::path& file, std::string_view text);

// The module name at the start of `rest`: Unicode letters and digits, "_"
// and "::".
std::string leading_module_name(std::string_view rest);

} // namespace vandrel::ide::commands
