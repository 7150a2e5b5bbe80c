// Environment snapshots for the configuration code.
#include "config/perl_env/environment.hpp"

#include "base/utf8.hpp"

#include <unistd.h> // environ

#include <cstring>

namespace vandrel::config {

// Copies the process environment into a map that lookups then read instead of `environ`. The
// lookups return views into that map, so a view must not be used after its variable is changed or
// removed.
Environment Environment::from_process() {
  std::map<std::string, std::string, std::less<>> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    // Splits at the first `=`, so `A=b=c` gives `A` the value `b=c`; a repeated name keeps its
    // first value.
    vars.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
  }
  return Environment(std::move(vars));
}

std::optional<std::string_view> Environment::raw(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::optional<std::string_view> Environment::set_value(std::string_view name) const {
  auto v = raw(name);
  if (!v || v->empty() || !base::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

void Environment::unset(std::string_view name) {
  const auto it = vars_.find(name);
  if (it != vars_.end()) vars_.erase(it);
}

} // namespace vandrel::config
