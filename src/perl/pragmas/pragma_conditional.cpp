// Finding the target pragma of `use if` / `no if`. The condition is a run of
// expression tokens of unknown length, so the scan looks for a pragma name
// whose following arguments have the shape that pragma accepts.
#include "perl/pragmas/pragma_conditional.hpp"

#include "perl/pragmas/perl_version.hpp"
#include "perl/pragmas/pragma_args.hpp"

#include <algorithm>
#include <string_view>

namespace vandrel::perl {
namespace {

bool is_strict_category(std::string_view item) { return item == "vars" || item == "subs" || item == "refs"; }

bool single_nonempty(std::span<const std::string> rest) {
  return rest.size() == 1 && !normalized_pragma_token(rest.front()).empty();
}

// Whether `name` takes `rest` as its arguments; nothing when `name` is no
// pragma this scan knows.
std::optional<bool> arity_holds(std::string_view name, std::span<const std::string> rest) {
  if (name == "utf8") return rest.empty();
  if (name == "strict") {
    return std::all_of(rest.begin(), rest.end(), [](const std::string& arg) {
      const auto items = pragma_arg_items(arg);
      return std::all_of(items.begin(), items.end(), [](const std::string& i) { return is_strict_category(i); });
    });
  }
  if (name == "locale") return rest.empty() || single_nonempty(rest);
  if (name == "feature") return !rest.empty();
  if (name == "builtin")
    return std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return !builtin_import_names(a).empty(); });
  if (name == "warnings") return true;
  if (name == "encoding") return single_nonempty(rest);
  return std::nullopt;
}

} // namespace

std::optional<ConditionalTarget> conditional_pragma_target(std::span<const std::string> raw_args) {
  std::vector<std::string> args;
  args.reserve(raw_args.size());
  for (const std::string& arg : raw_args)
    if (arg != "=>" && arg != ",") args.push_back(arg);

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view token = normalized_pragma_token(args[i]);
    const std::span<const std::string> rest = std::span<const std::string>(args).subspan(i + 1);
    bool is_target = false;
    if (const auto holds = arity_holds(token, rest)) is_target = *holds;
    else is_target = rest.empty() && parse_perl_version(token).has_value();
    if (is_target) return ConditionalTarget{std::string(token), {rest.begin(), rest.end()}};
  }
  return std::nullopt;
}

} // namespace vandrel::perl
