// Which bare calls of a word that names one of perl's own functions reach
// that function rather than a sub of the same name. perl compiles `close FH`
// as its builtin even where the package defines `sub close`; the sub is
// reached by `&close(...)`, `main::close(...)` and `->close`, and, for the
// functions perl lets be overridden, by a bare call once the name is imported
// into the package at compile time (`use subs`, a module's import list or
// its default exports). Definition, references and hover ask this before
// they let a bare name stand for a sub. Plain functions of the text and tree;
// a `BuiltinCalls` belongs to one request.
#pragma once

#include "perl/pragmas/pragma_map.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::parser {
class Node;
}

namespace vandrel::ide::navigation {

// How perl compiles a bare call of a word.
enum class PerlKeyword : std::uint8_t {
  None,        // no function of perl's own: a sub of that name is called
  Overridable, // perl's own unless a sub of that name was imported at compile time
  Reserved,    // always perl's own (`print`, `defined`, `my`, ...)
};

// What perl makes of `word`; `feature_on` tells whether a feature (its
// canonical name: "say", "state", "fc", "evalbytes", "current_sub") is
// enabled where the word stands: those words are keywords only then.
PerlKeyword perl_keyword(std::string_view word, const std::function<bool(std::string_view)>& feature_on);

// The words `perl_keyword` knows as keywords when every feature is on (for
// checks of the table).
std::vector<std::string_view> perl_keyword_words();

// Whether the name at [start, end) of `text` is written as a plain call:
// unqualified, with no `&`, sigil or `->` before it, not the name of a
// `sub` declaration, and no string (`name =>`, `{name}`).
bool written_as_bare_call(std::string_view text, std::size_t start, std::size_t end);

// Whether a `use subs` line of `text` (read as text: a file with no tree at
// hand) names `name`.
bool text_uses_subs(std::string_view text, std::string_view name);

// The decision for the bare words of one parsed document. The file's
// pragmas and `use` statements are read once, on first need.
class BuiltinCalls {
public:
  // A module's source (for the `@EXPORT` of a `use Module;`); none when it
  // cannot be found. May be empty: default exports then import nothing.
  using ModuleText = std::function<std::optional<std::string>(std::string_view module)>;

  BuiltinCalls(std::string_view text, const parser::Node& tree, ModuleText module_text = {});

  // Whether the name at [start, end) is a call perl compiles as its own
  // function.
  bool calls_builtin(std::size_t start, std::size_t end);
  // The same for the name under `offset` (a word holding it, or ending there).
  bool calls_builtin_at(std::size_t offset);
  // The word under `offset` when it calls a sub the package imported over
  // one of perl's overridable functions with a bareword after it: perl
  // compiles `close STDOUT` there as `main::close('STDOUT')`, a plain call,
  // where the tree holds an indirect-object method call on `STDOUT`.
  std::optional<std::string> overriding_call_at(std::size_t offset);

private:
  struct UseLine {
    std::size_t start = 0;
    std::string package;
    std::string module;
    const std::vector<std::string>* args = nullptr;
  };
  bool feature_on(std::size_t offset, std::string_view feature);
  // Whether a `use Mojo::Base ...` with flags or a class (which turns on
  // the :5.16 feature bundle in its caller) is in force at `offset`.
  bool mojo_base_features_at(std::size_t offset);
  bool imported(std::string_view name, std::size_t before);
  bool exported_by_default(const std::string& module, std::string_view name);

  std::string_view text_;
  const parser::Node& tree_;
  ModuleText module_text_;
  std::optional<perl::PragmaMap> pragmas_;
  // Where each such `use Mojo::Base` starts and its scope ends.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> mojo_base_;
  std::optional<std::vector<UseLine>> uses_;
  std::unordered_map<std::string, std::optional<std::string>> modules_;
};

} // namespace vandrel::ide::navigation
