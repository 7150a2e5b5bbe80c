// Module names and their file paths below an include root: `Foo::Bar` is
// `Foo/Bar.pm`, and the old separator `'` counts as `::`. Pure text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::perl {

// No real module name comes near these; a longer one is refused before any
// work, since path resolution tries each of its components on disk.
inline constexpr std::size_t kMaxModuleNameBytes = 4096;
inline constexpr std::size_t kMaxModuleNameSegments = 256;

// Over either limit (segments split at `::` or `'`).
bool module_name_too_long(std::string_view name);

// `Foo::Bar` (or `Foo'Bar`) -> `Foo/Bar.pm`. Nothing is trimmed or validated.
std::string module_name_to_path(std::string_view name);

// `Foo/Bar.pm` (or `Foo\Bar.pm`, or `.pl`) -> `Foo::Bar`. The path must be
// relative to the include root; no leading directory is stripped.
std::string module_path_to_name(std::string_view path);

// Every `'` replaced by `::`. Without a `'` the result is `name` itself and
// nothing is copied (symbol conversion calls this for every symbol);
// otherwise the new text is written to `storage` and the result views it.
std::string_view normalize_package_separator(std::string_view name, std::string& storage);

} // namespace vandrel::perl
