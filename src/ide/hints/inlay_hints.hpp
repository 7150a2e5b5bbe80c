// Inlay hints as plain records: parameter names before call arguments
// ("mode:") and inferred types after literals, some calls and variables
// named by convention (": Num"). Two producers over one syntax tree, each in
// pre-order, so hints come out in source order of their nodes; and what a
// resolve adds: a tooltip, and where the called sub is declared.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/line_starts_cache.hpp"
#include "base/wire_location.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::hints {

enum class HintKind : std::uint8_t { Type = 1, Parameter = 2 };

struct InlayHint {
  base::WirePosition position;
  std::string label;
  HintKind kind = HintKind::Type;
  bool padding_left = false;
  bool padding_right = false;
  // What a resolve reads back.
  std::optional<std::string> function_name;
  std::optional<std::uint32_t> param_index;
  // Static texts (the builtin table's, the literal tooltips): valid for the
  // whole process.
  std::optional<std::string_view> doc_summary; // builtins
  std::optional<std::string_view> tooltip;     // literals
  friend bool operator==(const InlayHint&, const InlayHint&) = default;
};

// A method name to its parameter names (invocant first), or none.
using MethodResolver = std::function<std::optional<std::vector<std::string>>(std::string_view method)>;

// A sub or `method` declared with a signature: its parameter names.
struct DeclaredCallable {
  std::vector<std::string> names;
  bool class_method = false; // `method`: the invocant is implicit
};
// Name to the first such declaration of it, anywhere in a tree.
using DeclaredCallables = std::unordered_map<std::string, DeclaredCallable>;
DeclaredCallables declared_callables(const parser::Node& tree);

// The text a hint is placed in and its line index; `declared`, when given,
// is `declared_callables` of `tree` made earlier (else made when a call
// needs it).
struct HintDocument {
  std::string_view text;
  const base::LineStartsCache& lines;
  const parser::Node& tree;
  const DeclaredCallables* declared = nullptr;
};

// What one request asks for.
struct HintRequest {
  std::optional<base::WireRange> range; // only hints at positions in [start, end)
  bool parameter_hints = true;
  bool type_hints = true;
  // The answer keeps the first `limit` hints: those past it are never made.
  std::size_t limit = std::numeric_limits<std::size_t>::max();
};

// The parameter hints, then the type hints, as the two producers below give
// them (in one walk of the tree), cut at the request's limit.
std::vector<InlayHint> inlay_hints(const HintDocument& doc, const HintRequest& request, const MethodResolver& resolver);

// Parameter-name hints of calls to builtins and to subs and methods declared
// with a signature in the file (else, for methods, from `resolver`); only
// those at positions in [range.start, range.end) when a range is given.
std::vector<InlayHint> parameter_hints_with_resolver(const HintDocument& doc, const std::optional<base::WireRange>& range,
                                                     const MethodResolver& resolver);
// Type hints after literals, anonymous subs, some builtin and method calls,
// and variables whose names say their type.
std::vector<InlayHint> trivial_type_hints(const HintDocument& doc, const std::optional<base::WireRange>& range);

// "open FILEHANDLE, MODE, FILENAME" -> filehandle, mode, filename.
std::vector<std::string> extract_param_names(std::string_view signature);
// The parameter names a call without a filehandle fills: a word written
// before another without a comma ("print FILEHANDLE LIST") is the
// filehandle form's, which perl parses as another construct.
std::vector<std::string> call_param_names(std::string_view signature);
// The variables of a `Signature` node, without sigils.
std::vector<std::string> param_names_from_signature_node(const parser::Node& signature);

// The first named `Subroutine` or `Method` called `name`, depth first in
// source order, anywhere in the tree.
const parser::Node* find_subroutine_node(const parser::Node& root, std::string_view name);

// A resolve's tooltip, from what the hint carries.
struct TooltipFacts {
  std::string label;
  std::uint64_t kind = 0;
  std::optional<std::string> doc_summary;
  std::optional<std::string> tooltip;
  std::optional<std::string> function_name; // "functionName", else "function"
};
std::string hint_tooltip(const TooltipFacts& facts);

} // namespace vandrel::ide::hints
