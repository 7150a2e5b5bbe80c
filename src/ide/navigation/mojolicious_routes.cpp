// Mojolicious route targets; see mojolicious_routes.hpp.
#include "ide/navigation/mojolicious_routes.hpp"

#include "base/text.hpp"
#include "ide/navigation/index_text.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"
#include "workspace/index/workspace_index.hpp"

#include <array>

namespace vandrel::ide::navigation {

namespace {

namespace mojo_rx = perl::heredoc_anti_patterns;

// Leads from a controller or action name inside a Mojolicious `->to(...)` call to the action's
// sub. The accepted spellings put the two names in different orders, so each pattern carries its
// own group numbers and the lookup below treats them alike. The controller text is rewritten as
// package segments, joined to the application's namespace and looked up in the index: in package
// `My::App`, `users#show` becomes `My::Controller::Users::show`. The first candidate that can be
// placed is the answer.
struct RoutePattern {
  mojo_rx::Regex regex;
  int controller_group;
  int action_group;
};

// Built on the first call and then reused. The last pattern reads the action before the
// controller, hence its swapped 2, 1.
const std::array<RoutePattern, 3>& route_patterns() {
  static const std::array<RoutePattern, 3> patterns{
      RoutePattern{mojo_rx::Regex(R"(->\s*to\s*\(\s*['"]([^'"#]+)#([^'"]+)['"]\s*\))"), 1, 2},
      RoutePattern{mojo_rx::Regex(
                       R"(->\s*to\s*\(\s*controller\s*=>\s*['"]([^'"]+)['"]\s*,\s*action\s*=>\s*['"]([^'"]+)['"]\s*\))"),
                   1, 2},
      RoutePattern{mojo_rx::Regex(
                       R"(->\s*to\s*\(\s*action\s*=>\s*['"]([^'"]+)['"]\s*,\s*controller\s*=>\s*['"]([^'"]+)['"]\s*\))"),
                   2, 1},
  };
  return patterns;
}

} // namespace

// Traced on `admin-user_roles`: the dash cuts it into `admin` and `user_roles`, the underscore
// raises the next letter, and the result is `Admin::UserRoles`. Letters elsewhere keep their case.
std::string mojolicious_controller_segments(std::string_view controller) {
  std::string_view c = base::trim(controller, " \t\n\r");
  while (!c.empty() && c.front() == '\'') c.remove_prefix(1);
  while (!c.empty() && c.back() == '\'') c.remove_suffix(1);
  while (!c.empty() && c.front() == '"') c.remove_prefix(1);
  while (!c.empty() && c.back() == '"') c.remove_suffix(1);
  // Trimmed a second time because blanks may also stand inside the quotes just removed.
  c = base::trim(c, " \t\n\r");
  std::string out;
  std::size_t at = 0;
  // `<=` allows one last pass with an empty chunk, after a trailing separator or for empty input;
  // the loop then leaves through the `cut == c.size()` test.
  while (at <= c.size()) {
    std::size_t cut = c.size();
    std::size_t width = 0;
    for (std::size_t i = at; i < c.size(); ++i) {
      if (c.compare(i, 2, "::") == 0) { cut = i; width = 2; break; }
      if (c[i] == '/' || c[i] == '-') { cut = i; width = 1; break; }
    }
    const std::string_view chunk = base::trim(c.substr(at, cut - at), " \t\n\r");
    std::string segment;
    // Set at the start of a chunk and after an underscore, and used up by the next character even
    // if it is no letter: `v_2x` gives `V2x`.
    bool upper = true;
    for (const char ch : chunk) {
      if (ch == '_') { upper = true; continue; }
      segment += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      upper = false;
    }
    // Empty segments are dropped, so `admin//users` and `::Users` leave no stray `::` in the name.
    if (!segment.empty()) {
      if (!out.empty()) out += "::";
      out += segment;
    }
    if (cut == c.size()) break;
    at = cut + width;
  }
  return out;
}

std::optional<base::WireLocation> resolve_mojolicious_route_definition(const workspace::WorkspaceIndex& index,
                                                                       std::string_view current_package,
                                                                       std::string_view window, std::size_t cursor) {
  std::string_view app = base::trim(current_package, " \t\n\r");
  if (app.empty()) return std::nullopt;
  // Only the whole `::App` suffix goes; a package named just `App` stays as it is.
  if (app.size() >= 5 && app.ends_with("::App")) app.remove_suffix(5);
  const mojo_rx::SearchText searched(window);
  for (const RoutePattern& pattern : route_patterns()) {
    for (const auto& m : pattern.regex.find_all(searched)) {
      if (!(m.start <= cursor && cursor < m.end) || m.groups.size() < 3) continue;
      const auto& controller = m.groups[pattern.controller_group];
      const auto& action = m.groups[pattern.action_group];
      if (!controller || !action) continue;
      const bool on_controller = controller->first <= cursor && cursor < controller->second;
      const bool on_action = action->first <= cursor && cursor < action->second;
      // A cursor elsewhere in the match, such as on the `#`, a quote or the `controller` key, gets
      // no answer from it.
      if (!on_controller && !on_action) continue;
      const std::string segments = mojolicious_controller_segments(m.group_text(searched.view(), pattern.controller_group));
      if (segments.empty()) continue;
      const std::string_view action_name = m.group_text(searched.view(), pattern.action_group);
      std::string qualified(app);
      qualified += "::Controller::";
      qualified += segments;
      qualified += "::";
      qualified += action_name;
      // From here on it no longer matters which name the cursor was on: both lead to the action
      // sub. If no candidate can be placed, the search goes on with the next match, then the next
      // pattern.
      for (const auto& c : index.definition_candidates(qualified))
        if (auto loc = index_location_at_name(&index, workspace::Location{c.uri, c.range}, action_name)) return loc;
    }
  }
  return std::nullopt;
}

} // namespace vandrel::ide::navigation
