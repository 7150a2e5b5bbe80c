// The two hint producers, the signature readers and the resolve's parts.
#include "ide/hints/inlay_hints.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/line_index.hpp"
#include "base/text.hpp"
#include "base/utf16.hpp"
#include "lexer/builtins.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/support/nodes.hpp"

namespace vandrel::ide::hints {

namespace {

namespace kinds = parser::kinds;

// The range is half open: with 3:4 to 3:9, position 3:4 is in and 3:9 is out. Without a range
// every position passes.
bool in_range(const base::WirePosition& p, const std::optional<base::WireRange>& range) {
  if (!range) return true;
  const auto before = [](const base::WirePosition& a, const base::WirePosition& b) {
    return a.line != b.line ? a.line < b.line : a.character < b.character;
  };
  return !before(p, range->start) && before(p, range->end);
}

// Offsets to positions, as the line index converts them; hints come mostly
// in source order, so the line of the last one is tried before a search.
class PositionCursor {
 public:
  explicit PositionCursor(const HintDocument& doc) : text_(doc.text), starts_(doc.lines.line_starts()) {}

  base::WirePosition at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (starts_.empty()) return {0, static_cast<std::uint32_t>(base::utf16_units_between(text_, 0, offset))};
    const bool same_line =
        starts_[line_] <= offset && (line_ + 1 == starts_.size() || offset < starts_[line_ + 1]);
    if (!same_line) line_ = base::line_of_offset(starts_, offset);
    return {static_cast<std::uint32_t>(line_),
            static_cast<std::uint32_t>(base::utf16_units_between(text_, starts_[line_], offset))};
  }

 private:
  std::string_view text_;
  const std::vector<std::size_t>& starts_;
  std::size_t line_ = 0;
};

// The bytes a range covers, so that a walk can pass over the subtrees an
// editor's viewport does not reach instead of placing each of their hints.
struct ByteBounds {
  std::size_t start = 0;
  std::size_t end = std::string_view::npos;
};

// Without a range the defaults span 0 to `npos`, so the bounds exclude no node.
ByteBounds byte_bounds(const HintDocument& doc, const std::optional<base::WireRange>& range) {
  if (!range) return {};
  return {doc.lines.position_to_offset(doc.text, range->start.line, range->start.character),
          doc.lines.position_to_offset(doc.text, range->end.line, range->end.character)};
}

// Whether no hint of `n` or below it can stand in the bounds: every hint
// sits at or after a node's start, and at most at its end or, for a hash
// literal, past the white space and the closing brace after it.
bool outside(const HintDocument& doc, const parser::Node& n, const ByteBounds& bounds) {
  if (n.location.start >= bounds.end) return true;
  if (n.location.end >= bounds.start) return false;
  // The stretch applies to any node, not just hash literals, because the caller skips the whole
  // subtree and a hash may be its last descendant. For `{ a => 1 }` at byte 0 the literal's span
  // ends at 8 and its hint stands at 10, so bounds starting at 10 must still let it through. The
  // white space accepted here has to cover what `hint_offset` steps over, or hints in range would
  // be lost.
  std::size_t end = std::min(n.location.end, doc.text.size());
  while (end < doc.text.size() && (doc.text[end] == ' ' || doc.text[end] == '\t' || doc.text[end] == '\n')) ++end;
  if (end < doc.text.size() && doc.text[end] == '}') ++end;
  return end < bounds.start;
}

// Splits at ", "; each piece's words (at single spaces) go to `piece`.
template <class Piece>
void for_each_piece(std::string_view signature, Piece&& piece) {
  // Everything up to the first space is the function's name and is dropped; a signature without a
  // space has no pieces.
  const std::size_t space = signature.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = signature.substr(space + 1);
  while (true) {
    const std::size_t comma = rest.find(", ");
    const std::string_view part = rest.substr(0, comma);
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at <= part.size()) {
      const std::size_t next = part.find(' ', at);
      const std::string_view word = part.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
      // Doubled spaces give empty words, which are left out, so `piece` can receive an empty list.
      // The words are views into `signature`.
      if (!word.empty()) words.push_back(word);
      if (next == std::string_view::npos) break;
      at = next + 1;
    }
    piece(words);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
}

// Strips the slashes round a pattern placeholder and lowers the case: `/PATTERN/` becomes
// `pattern`.
std::string clean_word(std::string_view word) {
  while (!word.empty() && word.front() == '/') word.remove_prefix(1);
  while (!word.empty() && word.back() == '/') word.remove_suffix(1);
  return base::ascii_lower(word);
}

// Besides what is drawn, the hint carries the function's name and the parameter's index for a
// later resolve. The padding goes on the right, between the label and the argument it precedes.
InlayHint parameter_hint(base::WirePosition position, const std::string& name, std::string_view function,
                         std::uint32_t index, const lexer::BuiltinSignature* builtin) {
  InlayHint hint;
  hint.position = position;
  hint.label = name + ":";
  hint.kind = HintKind::Parameter;
  hint.padding_left = false;
  hint.padding_right = true;
  hint.function_name = std::string(function);
  hint.param_index = index;
  if (builtin) hint.doc_summary = builtin->description;
  return hint;
}

struct TypeName {
  std::string_view name;
  std::string_view type;
};

// Looked up by the name of a function call alone. The texts are shown as written after ": ", so a
// spelling changed here changes the label and may change which fallback tooltip `hint_tooltip`
// picks.
constexpr auto kCallTypes = std::to_array<TypeName>({
    {"uc", "Str"},       {"lc", "Str"},         {"chr", "Str"},      {"join", "Str"},     {"pack", "Str"},
    {"ucfirst", "Str"},  {"lcfirst", "Str"},    {"substr", "Str"},   {"map", "@List"},    {"grep", "@List"},
    {"ref", "Str|Undef"}, {"abs", "Num"},       {"int", "Num"},      {"exp", "Num"},      {"log", "Num"},
    {"cos", "Num"},      {"sin", "Num"},        {"sqrt", "Num"},     {"ord", "Int"},      {"index", "Int"},
    {"length", "Int"},   {"rindex", "Int"},     {"open", "Bool|FileHandle"},              {"keys", "List"},
    {"each", "List"},    {"values", "List"},    {"sort", "@Sorted"}, {"stat", "@Stat"},   {"lstat", "@Stat"},
    {"split", "@Str"},   {"bless", "Object"},   {"scalar", "Scalar"}, {"gmtime", "@Time|Str"},
    {"localtime", "@Time|Str"}, {"caller", "@Caller|Hash"},      {"unpack", "@Mixed"},
    {"reverse", "@List|Str"},   {"defined", "Bool"},             {"wantarray", "Bool|Undef"},
});

// Looked up by method name with no regard to the receiver, so these are guesses from convention.
// The table is separate because the same word can differ: `each` is a List as a function and an
// Iterator as a method.
constexpr auto kMethodTypes = std::to_array<TypeName>({
    {"new", "Object"},         {"clone", "Object"},      {"pop", "Scalar"},        {"get", "Scalar"},
    {"shift", "Scalar"},       {"fetch", "Scalar"},      {"delete", "Scalar"},     {"put", "Undef"},
    {"set", "Undef"},          {"store", "Undef"},       {"all", "@All"},          {"isa", "Bool"},
    {"exists", "Bool"},        {"defined", "Bool"},      {"can", "CodeRef|Undef"}, {"size", "Int"},
    {"push", "Int"},           {"count", "Int"},         {"length", "Int"},        {"splice", "Int"},
    {"unshift", "Int"},        {"keys", "@List"},        {"values", "@List"},      {"find", "@Results|Undef"},
    {"search", "@Results|Undef"}, {"next", "Scalar|Undef"}, {"first", "Scalar|Undef"}, {"each", "Iterator"},
    {"iterator", "Iterator"},  {"to_hash", "%Hash"},     {"as_hash", "%Hash"},     {"to_array", "@Array"},
    {"as_array", "@Array"},    {"elements", "@Array"},   {"to_string", "Str"},     {"as_string", "Str"},
    {"stringify", "Str"},
});

template <std::size_t N>
std::string_view type_of(const std::array<TypeName, N>& table, std::string_view name) {
  // Names shorter than two characters match no row, and the check also makes reading `name[0]`
  // valid. The first-character test spares most full comparisons in this linear scan.
  if (name.size() < 2) return {};
  for (const auto& row : table)
    if (row.name[0] == name[0] && row.name == name) return row.type;
  return {};
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// An empty answer means no hint. The name comes without its sigil and the suffix includes the
// underscore: `$log_fh` is a FileHandle, while `$fh` gets nothing. Hashes need no suffix, as the
// sigil settles it.
std::string_view variable_type(const kinds::Variable& v) {
  const std::string_view name = v.name;
  if (v.sigil == "%") return "Hash";
  if (v.sigil == "@") {
    if (ends_with(name, "_nums")) return "@Nums";
    if (ends_with(name, "_strs")) return "@Strs";
    if (name.size() >= 6 && ends_with(name, "_lines")) return "@Lines";
    return {};
  }
  if (v.sigil == "$") {
    if (name.size() < 3) return {};
    if (ends_with(name, "_fh")) return "FileHandle";
    if (name.size() > 6 && ends_with(name, "_handle")) return "FileHandle";
    if (name.size() >= 4 && ends_with(name, "_ref")) return "Ref";
  }
  return {};
}

// Both views point at string literals, so they can be passed on into hints without copying.
struct LiteralType {
  std::string_view type;
  std::string_view tooltip;
};

std::optional<LiteralType> literal_type(const parser::Node& n) {
  if (n.kind.is<kinds::Number>()) return LiteralType{"Num", "Numeric literal"};
  if (n.kind.is<kinds::String>()) return LiteralType{"Str", "String literal"};
  if (n.kind.is<kinds::ArrayLiteral>()) return LiteralType{"Array", "Array reference"};
  if (n.kind.is<kinds::HashLiteral>()) return LiteralType{"Hash", "Hash reference"};
  if (n.kind.is<kinds::Regex>()) return LiteralType{"Regex", "Regular expression"};
  // Only an anonymous sub is a value here; a named one is a declaration and gets no type.
  if (const auto* sub = n.kind.get_if<kinds::Subroutine>(); sub && !sub->name)
    return LiteralType{"CodeRef", "Anonymous subroutine (code reference)"};
  return std::nullopt;
}

// Where a type hint goes: the node's end; a hash literal's span leaves out
// its braces, so its hint goes after the closing one.
std::size_t hint_offset(std::string_view text, const parser::Node& n) {
  std::size_t end = std::min(n.location.end, text.size());
  if (!n.kind.is<kinds::HashLiteral>()) return end;
  // Looks back over white space for the opening brace. A hash literal not preceded by one is
  // treated like any other node and keeps its own end.
  std::size_t before = std::min(n.location.start, text.size());
  while (before > 0 && (text[before - 1] == ' ' || text[before - 1] == '\t' || text[before - 1] == '\n')) --before;
  if (before == 0 || text[before - 1] != '{') return end;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n')) ++end;
  // `end` has moved over white space by now, so when no closing brace follows, the node's end is
  // worked out afresh.
  return end < text.size() && text[end] == '}' ? end + 1 : std::min(n.location.end, text.size());
}

} // namespace

// Keeps every word of each piece: "print FILEHANDLE LIST" gives filehandle and list, where
// `call_param_names` gives list alone.
std::vector<std::string> extract_param_names(std::string_view signature) {
  std::vector<std::string> names;
  for_each_piece(signature, [&](const std::vector<std::string_view>& words) {
    for (std::string_view word : words) names.push_back(clean_word(word));
  });
  return names;
}

std::vector<std::string> call_param_names(std::string_view signature) {
  std::vector<std::string> names;
  for_each_piece(signature, [&](const std::vector<std::string_view>& words) {
    // The last word of a piece is the parameter; a piece without words adds no name.
    if (!words.empty()) names.push_back(clean_word(words.back()));
  });
  return names;
}

std::vector<std::string> param_names_from_signature_node(const parser::Node& signature) {
  std::vector<std::string> names;
  const auto* sig = signature.kind.get_if<kinds::Signature>();
  if (!sig) return names;
  for (const parser::Node& p : sig->parameters) {
    const parser::Node* variable = semantic::parameter_variable(p);
    if (!variable) continue;
    if (const auto* v = variable->kind.get_if<kinds::Variable>()) names.push_back(v->name);
  }
  return names;
}

// Subs and methods share one map, and `try_emplace` keeps the first declaration the walk meets
// under a name. A sub without a signature is not entered, so it does not hide a later one that has
// a signature.
DeclaredCallables declared_callables(const parser::Node& tree) {
  DeclaredCallables map;
  parser::walk(tree, [&](const parser::Node& n) {
    if (const auto* sub = n.kind.get_if<kinds::Subroutine>()) {
      if (sub->name && sub->signature)
        map.try_emplace(*sub->name, DeclaredCallable{param_names_from_signature_node(*sub->signature), false});
    } else if (const auto* method = n.kind.get_if<kinds::Method>()) {
      if (method->signature)
        map.try_emplace(method->name, DeclaredCallable{param_names_from_signature_node(*method->signature), true});
    }
  });
  return map;
}

namespace {

// A call that may name its arguments: a builtin with two names or more, or
// a call whose names are looked up once the whole tree has been read.
struct ParameterSite {
  // Points into the tree, which has to outlive the builder. A null `builtin` marks a call whose
  // names `parameter_site` still has to look up.
  const parser::Node* node;
  const lexer::BuiltinSignature* builtin; // FunctionCall of a builtin
  const std::vector<std::string>* builtin_names;
};

// A node with a type: the hint goes at `hint_offset` of it.
struct TypeSite {
  const parser::Node* node;
  std::string_view type;
  std::string_view tooltip;
};

// Literals are tested first and are the only nodes to set `tooltip`; for the rest the caller's
// empty view stays, and the hint then carries none.
std::string_view node_type(const parser::Node& n, std::string_view& tooltip) {
  if (const auto literal = literal_type(n)) {
    tooltip = literal->tooltip;
    return literal->type;
  }
  if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) return type_of(kCallTypes, call->name);
  if (const auto* call = n.kind.get_if<kinds::MethodCall>()) return type_of(kMethodTypes, call->method);
  if (const auto* v = n.kind.get_if<kinds::Variable>()) return variable_type(*v);
  return {};
}

// The hint producers of one request: one walk gathers where hints go, then
// the hints are made in order, as many as the request keeps.
class HintBuilder {
 public:
  // Keeps references to all three arguments, so a builder must not outlive the call that made it.
  // Each public entry runs it within a single expression, which also keeps temporaries such as a
  // `HintRequest` alive long enough.
  HintBuilder(const HintDocument& doc, const HintRequest& request, const MethodResolver& resolver)
      : doc_(doc), request_(request), resolver_(resolver), bounds_(byte_bounds(doc, request.range)), positions_(doc) {}

  // Good for one call, since the result is moved out at the end. Parameter hints are made first
  // and use up the limit first: with a limit of 3 and five parameter hints to give, no type hint
  // is made.
  std::vector<InlayHint> run() {
    gather();
    std::size_t most = types_.size();
    for (const ParameterSite& site : parameters_) most += arguments(*site.node).size();
    // `most` is an upper bound, one hint per argument and one per typed node. The limit defaults
    // to the largest `size_t`, so reserving it directly would fail.
    hints_.reserve(std::min(most, request_.limit));
    for (const ParameterSite& site : parameters_) {
      if (full()) break;
      parameter_site(site);
    }
    for (const TypeSite& site : types_) {
      if (full()) break;
      InlayHint hint;
      hint.position = positions_.at(hint_offset(doc_.text, *site.node));
      // A node can overlap the byte bounds while its end, where the hint goes, lies outside the
      // range, so the position is checked again.
      if (!in_range(hint.position, request_.range)) continue;
      hint.label.reserve(2 + site.type.size());
      hint.label.append(": ").append(site.type);
      hint.kind = HintKind::Type;
      hint.padding_left = true;
      hint.padding_right = false;
      if (!site.tooltip.empty()) hint.tooltip = site.tooltip;
      hints_.push_back(std::move(hint));
    }
    return std::move(hints_);
  }

 private:
  bool full() const { return hints_.size() >= request_.limit; }

  // Valid only for the two call kinds that `gather` records; for another node the second lookup
  // would give null and be dereferenced.
  static const std::vector<parser::Node>& arguments(const parser::Node& n) {
    if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) return call->args;
    return n.kind.get_if<kinds::MethodCall>()->args;
  }

  // Over the whole document the walk ends once the sites met make the
  // request's first `limit` hints whatever the later ones hold: a builtin's
  // call makes a hint for each argument that has a name, and the sites of
  // other calls can only add hints before those.
  void gather() {
    const bool ranged = request_.range.has_value();
    // Counts the hints that are sure to be made. With a limit of 3, two builtin calls of two
    // arguments and three names each bring it to 2, then 4, and the walk stops.
    std::size_t certain = 0;
    parser::walk(doc_.tree, [&](const parser::Node& n) {
      if (ranged && outside(doc_, n, bounds_)) return parser::Walk::Skip;
      if (request_.parameter_hints) {
        if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) {
          if (!call->args.empty()) {
            // A builtin's name wins over a sub the file declares under the same name: with fewer
            // than two names it is dropped here, not looked up among the declarations.
            if (const lexer::BuiltinSignature* builtin = lexer::find_builtin_signature(call->name)) {
              const auto& names = builtin_names(*builtin);
              if (names.size() >= 2) {
                parameters_.push_back({&n, builtin, &names});
                certain += std::min(call->args.size(), names.size());
                // With a range the count proves nothing, because counted arguments may stand
                // outside it.
                if (!ranged && certain >= request_.limit) return parser::Walk::Stop;
              }
            } else {
              parameters_.push_back({&n, nullptr, nullptr});
            }
          }
        } else if (const auto* method = n.kind.get_if<kinds::MethodCall>(); method && !method->args.empty()) {
          parameters_.push_back({&n, nullptr, nullptr});
        }
      }
      if (request_.type_hints) {
        std::string_view tooltip;
        if (const std::string_view type = node_type(n, tooltip); !type.empty()) types_.push_back({&n, type, tooltip});
        // One type site makes one hint when there is no range, so the count can end the walk. With
        // parameter hints also wanted it cannot, as a later call's hints would come before these.
        if (!ranged && !request_.parameter_hints && types_.size() >= request_.limit) return parser::Walk::Stop;
      }
      return parser::Walk::Continue;
    });
  }

  // A builtin's names, read from its signature once per request.
  const std::vector<std::string>& builtin_names(const lexer::BuiltinSignature& builtin) {
    // Keyed by the address of the builtin's table entry. Sites keep pointers to the mapped lists;
    // an `unordered_map` leaves its elements in place when it grows, and a container that moves
    // them would break those pointers. Only the first listed signature is read, and a builtin
    // without one keeps an empty list.
    auto [it, fresh] = builtin_names_.try_emplace(&builtin);
    if (fresh && !builtin.signatures.empty()) it->second = call_param_names(builtin.signatures.front());
    return it->second;
  }

  // Prefers the map handed in with the document. Otherwise the extra walk of the tree is made at
  // the first call that needs it and kept for the rest of the request.
  const DeclaredCallables& declared() {
    if (doc_.declared) return *doc_.declared;
    if (!declared_) declared_ = declared_callables(doc_.tree);
    return *declared_;
  }

  void add(const parser::Node& arg, const std::string& name, std::string_view function, std::size_t index,
           const lexer::BuiltinSignature* builtin) {
    // Checked for each argument too, since one call can pass the limit partway through its list.
    if (full()) return;
    const base::WirePosition position = positions_.at(arg.location.start);
    if (in_range(position, request_.range))
      hints_.push_back(parameter_hint(position, name, function, static_cast<std::uint32_t>(index), builtin));
  }

  void parameter_site(const ParameterSite& site) {
    const parser::Node& n = *site.node;
    if (const auto* call = n.kind.get_if<kinds::FunctionCall>()) {
      const std::vector<std::string>* names = site.builtin_names;
      if (!site.builtin) {
        // A plain function is looked up in this document only; the resolver is for methods.
        const auto it = declared().find(call->name);
        if (it == declared().end()) return;
        names = &it->second.names;
      }
      // A lone parameter is not worth naming, so hints start at two names. Arguments beyond the
      // last name get no hint.
      if (names->size() < 2) return;
      for (std::size_t i = 0; i < call->args.size() && i < names->size(); ++i)
        add(call->args[i], (*names)[i], call->name, i, site.builtin);
      return;
    }
    const auto* call = n.kind.get_if<kinds::MethodCall>();
    // The resolver may read other files: asked only for a call with an
    // argument in the range.
    const bool any_in_range = std::any_of(call->args.begin(), call->args.end(), [&](const parser::Node& arg) {
      return in_range(positions_.at(arg.location.start), request_.range);
    });
    if (!any_in_range) return;
    const std::vector<std::string>* names = nullptr;
    // Owns the list that `names` may point to, so it has to stay in scope until the loop below is
    // done.
    std::optional<std::vector<std::string>> resolved;
    std::size_t skip = 1; // the invocant, written before the arrow
    // A declaration in this document is taken on the method's name alone, whatever the receiver,
    // and spares the resolver call. A sub lists its invocant and keeps `skip` at 1; a `method`
    // does not.
    if (const auto it = declared().find(call->method); it != declared().end()) {
      names = &it->second.names;
      if (it->second.class_method) skip = 0;
    } else if (resolver_) {
      resolved = resolver_(call->method);
      if (resolved) names = &*resolved;
    }
    // Asks for two names beyond the invocant. A sub with self, x, y called as `$o->f(1, 2)` has 3
    // names and `skip` 1, so the arguments are labelled x and y with indexes 1 and 2; the index
    // counts the invocant.
    if (!names || names->size() < skip + 2) return;
    for (std::size_t i = 0; i < call->args.size() && i + skip < names->size(); ++i)
      add(call->args[i], (*names)[i + skip], call->method, i + skip, nullptr);
  }

  const HintDocument& doc_;
  const HintRequest& request_;
  const MethodResolver& resolver_;
  const ByteBounds bounds_;
  PositionCursor positions_;
  std::vector<ParameterSite> parameters_;
  std::vector<TypeSite> types_;
  std::unordered_map<const lexer::BuiltinSignature*, std::vector<std::string>> builtin_names_;
  std::optional<DeclaredCallables> declared_;
  std::vector<InlayHint> hints_;
};

} // namespace

std::vector<InlayHint> inlay_hints(const HintDocument& doc, const HintRequest& request, const MethodResolver& resolver) {
  // Returns before a builder exists, so a request that can yield nothing costs no walk of the
  // tree.
  if (request.limit == 0 || (!request.parameter_hints && !request.type_hints)) return {};
  return HintBuilder(doc, request, resolver).run();
}

std::vector<InlayHint> parameter_hints_with_resolver(const HintDocument& doc, const std::optional<base::WireRange>& range,
                                                     const MethodResolver& resolver) {
  return inlay_hints(doc, HintRequest{range, true, false}, resolver);
}

std::vector<InlayHint> trivial_type_hints(const HintDocument& doc, const std::optional<base::WireRange>& range) {
  // The null resolver becomes an empty function. It is not consulted, because without parameter
  // hints no call sites are gathered.
  return inlay_hints(doc, HintRequest{range, false, true}, nullptr);
}

// Anonymous subs are passed over. The result points into `root`'s tree and is null when nothing
// has the name.
const parser::Node* find_subroutine_node(const parser::Node& root, std::string_view name) {
  const parser::Node* found = nullptr;
  parser::walk(root, [&](const parser::Node& n) {
    const auto* sub = n.kind.get_if<kinds::Subroutine>();
    const auto* method = n.kind.get_if<kinds::Method>();
    if ((sub && sub->name && *sub->name == name) || (method && method->name == name)) {
      found = &n;
      return parser::Walk::Stop;
    }
    return parser::Walk::Continue;
  });
  return found;
}

// A text carried by the hint comes first, the builtin's summary before the literal's. Only without
// either is one made up from the label; kinds 1 and 2 are the values of `HintKind`.
std::string hint_tooltip(const TooltipFacts& facts) {
  if (facts.doc_summary) return *facts.doc_summary;
  if (facts.tooltip) return *facts.tooltip;
  const std::string_view label = facts.label;
  const auto has = [&](std::string_view part) { return label.find(part) != std::string_view::npos; };
  if (facts.kind == 1) {
    // The tests are case-sensitive substring matches and the first hit wins, so ": @Time|Str"
    // reads as a string value. A label with none of these parts, such as ": Int", gets the general
    // text.
    if (has("Str")) return "String value";
    if (has("Num")) return "Numeric value";
    if (has("Array") || has("ARRAY")) return "Array reference";
    if (has("Hash") || has("HASH")) return "Hash reference";
    if (has("Regex")) return "Regular expression";
    if (has("CodeRef")) return "Code reference (anonymous subroutine)";
    return "Type annotation";
  }
  if (facts.kind == 2) {
    std::string_view param = label;
    while (!param.empty() && param.back() == ':') param.remove_suffix(1);
    while (!param.empty() && (param.front() == ' ' || param.front() == '\t')) param.remove_prefix(1);
    while (!param.empty() && (param.back() == ' ' || param.back() == '\t')) param.remove_suffix(1);
    // The label "mode:" with the function `open` gives "open() — parameter: mode"; the escaped
    // bytes are the UTF-8 dash.
    return facts.function_name.value_or("unknown") + "() \xE2\x80\x94 parameter: " + std::string(param);
  }
  return "Inlay hint";
}

} // namespace vandrel::ide::hints
