// Module name <-> relative module path conversion.
#include "perl/modules/module_path.hpp"

#include "base/text.hpp"

#include <algorithm>

namespace vandrel::perl {

std::string module_name_to_path(std::string_view name) {
  std::string normal;
  // `n` may view `normal`, so `normal` has to stay alive and unchanged until the path is built.
  const std::string_view n = normalize_package_separator(name, normal);
  std::string path = base::replace_all(n, "::", "/");
  path += ".pm";
  return path;
}

std::string module_path_to_name(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // Both suffixes are three bytes, so one cut serves either, and a path of just `.pm` becomes
  // empty. Any other extension stays in the name: `Foo/Bar.t` gives `Foo::Bar.t`.
  if (p.size() >= 3 && (p.ends_with(".pm") || p.ends_with(".pl"))) p.resize(p.size() - 3);
  return base::replace_all(p, "/", "::");
}

std::string_view normalize_package_separator(std::string_view name, std::string& storage) {
  if (name.find('\'') == std::string_view::npos) return name;
  storage = base::replace_all(name, "'", "::");
  return storage;
}

bool module_name_too_long(std::string_view name) {
  if (name.size() > kMaxModuleNameBytes) return true;
  // Counts separators plus one, so empty segments count too: `Foo::Bar'Baz` has 3.
  std::size_t segments = 1;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\'') {
      ++segments;
    } else if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      ++segments;
      // Skips the second colon, so `:::` counts as one separator, not two.
      ++i;
    }
    if (segments > kMaxModuleNameSegments) return true;
  }
  return false;
}

} // namespace vandrel::perl
