// Dispatch of `use` / `no` statements over the known pragmas. Conditional
// forms (`use if`, `use unless`) apply their target as if the condition held.
#include "perl/pragmas/pragma_directives.hpp"

#include "perl/pragmas/feature.hpp"
#include "perl/pragmas/perl_version.hpp"
#include "perl/pragmas/perl_version_semantics.hpp"
#include "perl/pragmas/pragma_args.hpp"
#include "perl/pragmas/pragma_builtin.hpp"
#include "perl/pragmas/pragma_conditional.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <algorithm>
#include <optional>

namespace vandrel::perl {
namespace {

std::optional<std::string> first_argument(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  return std::string(normalized_pragma_token(args.front()));
}

// `use VERSION`: true when `text` is a version (and its semantics applied).
bool apply_version(std::string_view text, PragmaState& state) {
  const auto version = parse_perl_version(text);
  if (!version) return false;
  enable_effective_version_semantics(state, version->major, version->minor);
  return true;
}

// The pragmas `use` (`on`) and `no` share, and their `if` forms
// (`conditional`); true when an entry is due, nothing when `name` is no
// pragma this tracker follows.
std::optional<bool> switch_pragma(std::string_view name, std::span<const std::string> args, PragmaState& state,
                                  bool on, bool conditional) {
  if (name == "utf8") {
    state.utf8 = on;
  } else if (name == "strict") {
    set_strict_categories(state, args, on);
  } else if (name == "locale") {
    state.locale = on;
    state.locale_arg = on ? first_argument(args) : std::nullopt;
  } else if (name == "feature") {
    return apply_feature_state(state, args, on);
  } else if (name == "builtin") {
    if (on) apply_builtin_imports(state, args);
    else remove_builtin_imports(state, args);
  } else if (name == "warnings" && on) {
    enable_warnings_categories(args, state);
  } else if (name == "warnings") {
    const bool was_on = state.warnings || !state.disabled_warnings.empty();
    const std::size_t before = state.disabled_warnings.size();
    disable_warnings_categories(args, state);
    // `no if ..., 'warnings'` always records its entry.
    if (conditional) return true;
    return args.empty() ? was_on : state.disabled_warnings.size() > before;
  } else if (name == "encoding") {
    state.encoding = on ? first_argument(args) : std::nullopt;
  } else {
    return std::nullopt;
  }
  return true;
}

bool is_conditional(std::string_view module) { return module == "if" || module == "unless"; }

} // namespace

void push_state(base::ByteSpan span, const PragmaState& state, std::vector<PragmaEntry>& entries) {
  entries.push_back(PragmaEntry{span, state});
}

void set_strict_categories(PragmaState& state, std::span<const std::string> args, bool value) {
  if (args.empty()) {
    state.strict_vars = state.strict_subs = state.strict_refs = value;
    return;
  }
  for (const std::string& arg : args)
    for (const std::string& item : pragma_arg_items(arg)) {
      if (item == "vars") state.strict_vars = value;
      else if (item == "subs") state.strict_subs = value;
      else if (item == "refs") state.strict_refs = value;
    }
}

void enable_warnings_categories(std::span<const std::string> args, PragmaState& state) {
  state.warnings = true;
  if (args.empty()) {
    state.disabled_warnings.clear();
    return;
  }
  for (const std::string& arg : args)
    for (const std::string& item : pragma_arg_items(arg)) std::erase(state.disabled_warnings, item);
}

void disable_warnings_categories(std::span<const std::string> args, PragmaState& state) {
  if (args.empty()) {
    state.warnings = false;
    state.disabled_warnings.clear();
    return;
  }
  auto& off = state.disabled_warnings;
  for (const std::string& arg : args)
    for (std::string& item : pragma_arg_items(arg)) {
      if (off.size() >= kMaxDisabledWarnings) return;
      if (!item.empty() && std::find(off.begin(), off.end(), item) == off.end()) off.push_back(std::move(item));
    }
}

namespace {

// `use` (`on`) or `no` of `module`, or of the pragma an `if`/`unless` form
// names; an entry is pushed when the state changed as the pragma says.
void apply_directive(base::ByteSpan span, std::string_view module, std::span<const std::string> args,
                     PragmaState& state, std::vector<PragmaEntry>& entries, bool on) {
  const bool conditional = is_conditional(module);
  std::optional<ConditionalTarget> target;
  if (conditional) {
    target = conditional_pragma_target(args);
    if (!target) return;
    module = target->name;
    args = target->args;
  }
  bool entry = false;
  if (const auto due = switch_pragma(module, args, state, on, conditional)) entry = *due;
  else entry = on && apply_version(module, state);
  if (entry) push_state(span, state, entries);
}

} // namespace

void apply_use_directive(base::ByteSpan span, std::string_view module, std::span<const std::string> args,
                         PragmaState& state, std::vector<PragmaEntry>& entries) {
  apply_directive(span, module, args, state, entries, true);
}

void apply_no_directive(base::ByteSpan span, std::string_view module, std::span<const std::string> args,
                        PragmaState& state, std::vector<PragmaEntry>& entries) {
  apply_directive(span, module, args, state, entries, false);
}

} // namespace vandrel::perl
