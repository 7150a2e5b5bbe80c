// Signature help scans. Brackets, commas and colons are ASCII, which never
// occur inside a multi-byte UTF-8 sequence, so the byte scans see the same
// characters as a character scan; name and white-space tests decode.
#include "ide/signature/signature_help.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/hover/xs_and_dbi.hpp"
#include "ide/signature/builtin_signatures.hpp"
#include "ide/signature/subroutine_search.hpp"
#include "parser/syntax/walk.hpp"

namespace vandrel::ide::signature {

namespace {

// `at` must be the first byte of a character; the callers step with utf8_prev to keep it so.
char32_t sig_char_at(std::string_view text, std::size_t at) { return base::decode_utf8(text, at).cp; }
bool sig_is_space(std::string_view text, std::size_t at) { return base::is_unicode_white_space(sig_char_at(text, at)); }
bool sig_is_word(std::string_view text, std::size_t at) { return hover::is_hover_word_char(sig_char_at(text, at)); }

// The unmatched "(" before `end`, skipping balanced brackets.
std::optional<std::size_t> sig_open_paren(std::string_view text, std::size_t end) {
  // Scanning backwards, a closer raises the depth and an opener lowers it. In `foo(bar(1), 2` the
  // `)` makes it 1, the `(` of `bar` brings it back to 0, and the next `(`, at byte 3, is the
  // answer.
  std::size_t depth = 0;
  for (std::size_t i = end; i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == ']' || c == '}') {
      ++depth;
    } else if (c == '[' || c == '{') {
      // An unmatched `[` or `{` is stepped over, so a cursor inside `foo([1, 2` still belongs to
      // `foo`. The test also keeps the unsigned depth from wrapping below zero.
      if (depth > 0) --depth;
    } else if (c == '(') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<FunctionContext> find_function_context(std::string_view text, std::size_t cursor) {
  if (cursor == 0 || cursor > text.size()) return std::nullopt;
  const auto p = sig_open_paren(text, cursor);
  // A `(` at byte 0 has no room for a name before it.
  if (!p || *p == 0) return std::nullopt;

  // `e` becomes the start of the last character before the `(` that is not white space, so `foo (`
  // is read like `foo(`.
  std::size_t e = base::utf8_prev(text, *p);
  while (e > 0 && sig_is_space(text, e)) e = base::utf8_prev(text, e);
  std::size_t start = 0;
  if (e == 0) {
    if (!sig_is_word(text, 0)) return std::nullopt;
  } else {
    std::size_t k = e;
    // `k` walks back over word characters and whole `::` pairs until something else or the start
    // of the text. In `$x->foo(` it stops on the `>` at byte 3, and the name starts at 4.
    for (;;) {
      if (k == 0) {
        // The first character of the text belongs to the name only if it is a word character:
        // `$foo(` starts its name at 1.
        start = sig_is_word(text, 0) ? 0 : base::decode_utf8(text, 0).len;
        break;
      }
      if (sig_is_word(text, k)) {
        k = base::utf8_prev(text, k);
        continue;
      }
      if (text[k] == ':' && k >= 2 && text[k - 1] == ':') {
        k -= 2;
        continue;
      }
      start = text[k] == ':' ? k : k + base::decode_utf8(text, k).len;
      break;
    }
    // `start` passes `e` when the character before the `(` cannot end a name, as in `$x->(` or
    // `((`; such a bracket gets no help.
    if (start > e) return std::nullopt;
  }
  // The slice takes in the whole last character, which may be several bytes long, and then drops
  // the package: `List::Util::max` becomes `max`.
  std::string_view name = text.substr(start, e + base::decode_utf8(text, e).len - start);
  if (const auto sep = name.rfind("::"); sep != std::string_view::npos) name = name.substr(sep + 2);
  name = base::trim(name, base::unicode_white_space);

  FunctionContext context;
  context.name = std::string(name);
  context.open_paren = *p;
  // Only commas outside inner brackets part the call's arguments. In `f(a, [1, 2], b` the commas
  // after `a` and `]` count, so the active parameter is 2; in `f(a, [1, ` the open `[` hides its
  // comma and the result is 1.
  long depth = 0;
  for (std::size_t i = *p + 1; i < cursor; ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) ++context.active_parameter;
  }
  return context;
}

bool is_method_call_context(std::string_view text, std::size_t cursor) {
  if (cursor == 0 || text.empty()) return false;
  // A cursor past the end is clamped here, where find_function_context refuses it.
  const auto p = sig_open_paren(text, std::min(cursor, text.size()));
  if (!p || *p == 0) return false;
  std::size_t j = base::utf8_prev(text, *p);
  // Moves `j` back while the test holds. Reaching byte 0 with the test still true means there is
  // no room left for an arrow, hence false.
  const auto walk = [&](bool (*test)(std::string_view, std::size_t)) {
    while (test(text, j)) {
      if (j == 0) return false;
      j = base::utf8_prev(text, j);
    }
    return true;
  };
  // White space may stand on both sides of the name, as in `$obj-> run (`. The name itself may be
  // missing: `$code->(` passes too, but signature_help has then already returned, because
  // find_function_context finds no name there.
  if (!walk(&sig_is_space) || !walk(&sig_is_word) || !walk(&sig_is_space)) return false;
  return j > 0 && text[j] == '>' && text[j - 1] == '-';
}

namespace {

// Two parameters give a label like `sub add($x, $y)`; with none the brackets are left out and it
// is `sub add`.
SignatureInformation declaration_signature(const parser::Node& declaration, std::string_view name) {
  SignatureInformation info;
  info.source = SignatureSource::UserDefined;
  // A `method` declaration lists no parameters here: its invocant is implicit.
  if (declaration.kind.is<parser::kinds::Subroutine>()) info.parameters = subroutine_parameter_labels(declaration);
  info.label = "sub " + std::string(name);
  if (!info.parameters.empty()) {
    info.label += '(';
    for (std::size_t i = 0; i < info.parameters.size(); ++i) {
      if (i) info.label += ", ";
      info.label += info.parameters[i];
    }
    info.label += ')';
  }
  info.documentation = "User-defined function '" + std::string(name) + "'";
  return info;
}

} // namespace

std::optional<SignatureInformation> get_user_function_signature(const parser::Node& tree, std::string_view name) {
  const parser::Node* declaration = find_subroutine_definition(tree, name);
  if (!declaration) return std::nullopt;
  return declaration_signature(*declaration, name);
}

// The walk goes on into sub bodies, so a named sub nested in another is found here, unlike with
// find_subroutine_definition.
std::optional<SignatureInformation> signature_of_sub_at(const parser::Node& tree, std::size_t offset) {
  std::optional<SignatureInformation> out;
  parser::walk(tree, [&](const parser::Node& node) {
    const auto* sub = node.kind.get_if<parser::kinds::Subroutine>();
    if (!sub) return parser::Walk::Continue;
    // The end of the name's span is exclusive: an offset just behind the last character does not
    // match. The label takes the last segment only, so `sub Foo::bar` reads `sub bar`.
    if (sub->name && sub->name_span && sub->name_span->start <= offset && offset < sub->name_span->end) {
      const std::string_view name = *sub->name;
      const auto sep = name.rfind("::");
      out = declaration_signature(node, sep == std::string_view::npos ? name : name.substr(sep + 2));
      return parser::Walk::Stop;
    }
    return parser::Walk::Continue;
  });
  return out;
}

std::optional<SignatureHelp> signature_help(std::string_view text, std::size_t cursor, const SignatureSources& sources,
                                            std::uint32_t active_signature) {
  const auto context = find_function_context(text, cursor);
  if (!context) return std::nullopt;
  SignatureHelp help;
  help.active_signature = active_signature;
  help.active_parameter = context->active_parameter;
  const bool method_call = is_method_call_context(text, cursor);
  // The sources are tried in a fixed order and the first answer ends the search. The resolved
  // method goes first because it knows the receiver's class, while the document's tree is searched
  // by bare name and could hit a sub of another class.
  const auto answer = [&]() -> SignatureInformation {
    if (method_call && sources.resolved_method)
      if (auto resolved = sources.resolved_method(context->open_paren)) return std::move(*resolved);
    if (sources.tree)
      if (auto user = get_user_function_signature(*sources.tree, context->name)) return std::move(*user);
    // The builtins come after the document's tree, so a sub that shares a builtin's name shows its
    // own parameters.
    if (auto builtin = get_builtin_function_signature(context->name)) {
      SignatureInformation info;
      info.label = std::move(builtin->label);
      info.parameters = std::move(builtin->parameters);
      info.source = SignatureSource::Builtin;
      return info;
    }
    if (sources.workspace_method && method_call)
      if (auto method = sources.workspace_method(context->name)) return std::move(*method);
    if (sources.imported_function && !method_call)
      if (auto imported = sources.imported_function(context->name)) return std::move(*imported);
    if (sources.defined_sub)
      if (auto defined = sources.defined_sub(context->open_paren)) return std::move(*defined);
    if (text.find("use DBI") != std::string_view::npos)
      if (auto receiver = hover::extract_arrow_receiver(text, context->open_paren)) {
        // A `dbi_method` callback replaces the DBI table: when it has no answer the generic
        // signature follows, and the table is not asked.
        if (sources.dbi_method) {
          if (auto dbi = sources.dbi_method(*receiver, context->name)) return std::move(*dbi);
        } else if (auto doc = hover::get_dbi_method_documentation(*receiver, context->name)) {
          return SignatureInformation{std::string(doc->first), std::string(doc->second), {}, SignatureSource::Dbi};
        }
      }
    // The last resort, so once a call is found there is always a signature to show.
    SignatureInformation generic;
    generic.label = context->name + "(...)";
    generic.source = SignatureSource::Generic;
    return generic;
  };
  help.signature = answer();
  // A sub's first parameter takes a method call's invocant (a `method`
  // declaration lists none).
  const auto source = help.signature.source;
  // The label keeps the invocant and only the parameter list loses it, which lines the list up
  // with the commas the caller types. For `sub add($self, $x, $y)` and `$obj->add(1, ` the list is
  // `$x`, `$y`, and active parameter 1 is `$y`.
  if (method_call && (source == SignatureSource::UserDefined || source == SignatureSource::Workspace) &&
      !help.signature.parameters.empty())
    help.signature.parameters.erase(help.signature.parameters.begin());
  return help;
}

} // namespace vandrel::ide::signature
