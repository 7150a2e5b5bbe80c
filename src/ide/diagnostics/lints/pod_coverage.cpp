// Subroutines an exporting module exports but does not document in its POD.
#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/text_words.hpp"
#include "ide/diagnostics/walker.hpp"

#include "base/white_space.hpp"

#include <algorithm>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

using NamedSpans = std::vector<std::pair<std::string, base::ByteSpan>>;

// The cast matters where char is signed: a byte of 0x80 or more would reach isalnum as a negative
// value, for which its behaviour is undefined.
bool is_ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Unicode letters and digits are taken as any non-ASCII byte: names here are
// compared, not classified, so the distinction does not change a result.
bool is_name_byte(char c) { return is_ascii_alnum(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

// Gathers string literals with their own spans. A string counts directly, an array literal gives
// only its direct string elements, and a call's arguments are searched recursively, so `depth`
// counts nested calls and stops the recursion past 64. Any other expression adds nothing. Values
// are stored as the tree spells them, quotes included; exports_from_tree strips those later.
void collect_names_from_expr(const parser::Node& node, NamedSpans& out, unsigned depth = 0) {
  if (depth > 64) return;
  const auto add_string = [&out](const parser::Node& n) {
    const auto* s = n.kind.get_if<k::String>();
    // Names with a sigil are variables, not subroutines. A quoted '$x' still passes here because
    // its first byte is the quote, so exports_from_tree repeats the test on the bare name.
    if (!s || s->value.empty() || s->value[0] == '$' || s->value[0] == '%' || s->value[0] == '@') return;
    out.emplace_back(s->value, n.location);
  };
  if (node.kind.is<k::String>()) add_string(node);
  else if (const auto* a = node.kind.get_if<k::ArrayLiteral>()) {
    for (const auto& e : a->elements) add_string(e);
  } else if (const auto* f = node.kind.get_if<k::FunctionCall>()) {
    for (const auto& arg : f->args) collect_names_from_expr(arg, out, depth + 1);
  }
}

// The sigil is held apart from the name and both must match exactly: `$EXPORT` and `%EXPORT_TAGS`
// are refused. Names from the two accepted arrays end up in one list that does not tell them
// apart.
bool is_export_array(const parser::Node& node) {
  const auto* v = node.kind.get_if<k::Variable>();
  return v && v->sigil == "@" && (v->name == "EXPORT" || v->name == "EXPORT_OK");
}

// `visit_all(visit)` calls `visit` on at least every declaration and
// assignment of the tree, in walk order.
template <class VisitAll>
NamedSpans exports_from_tree(VisitAll&& visit_all) {
  NamedSpans out;
  visit_all([&out](const parser::Node& node) {
    if (const auto* vd = node.kind.get_if<k::VariableDeclaration>()) {
      if (vd->declarator == "our" && vd->initializer && vd->variable && is_export_array(*vd->variable))
        collect_names_from_expr(*vd->initializer, out);
    } else if (const auto* a = node.kind.get_if<k::Assignment>()) {
      if (!a->lhs || !a->rhs) return;
      // The left side may be the bare array or a declaration wrapping it; unwrapping the
      // declaration lets one test serve both shapes.
      const parser::Node* lhs = a->lhs.get();
      if (const auto* d = lhs->kind.get_if<k::VariableDeclaration>(); d && d->variable) lhs = d->variable.get();
      if (is_export_array(*lhs)) collect_names_from_expr(*a->rhs, out);
    }
  });
  // Strings keep their quotes in the tree.
  for (auto& [name, span] : out) {
    std::string_view v = name;
    // 'foo' is five bytes, and substr(1, 3) leaves foo. The size check keeps a lone quote
    // character from being taken as both its opening and closing quote, which would make the
    // length wrap.
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) name = std::string(v.substr(1, v.size() - 2));
  }
  // Must run after the quotes are gone: only now does '$x' show its sigil and '' turn out empty.
  std::erase_if(out, [](const auto& e) { return e.first.empty() || e.first[0] == '$' || e.first[0] == '%' || e.first[0] == '@'; });
  return out;
}

// The lines are views into `text`, which must outlive them; exports_from_text also relies on this
// to compute a line's offset by pointer subtraction. A trailing \r is dropped. Text ending in a
// newline yields a final empty line, and empty text yields one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.size()) break;
    start = nl + 1;
  }
  return lines;
}

// Reads export lists line by line from the raw text: `@EXPORT`, `qw` and both delimiters must
// share a line. For `our @EXPORT = qw(foo $bar);` the part after qw is `(foo $bar);`, the brackets
// lie at 0 and 9, the inner text is `foo $bar`, and only foo is kept. Each name gets the span of
// its whole line, not of the word.
NamedSpans exports_from_text(std::string_view text) {
  NamedSpans out;
  for (std::string_view line : split_lines(text)) {
    const std::string_view trimmed = base::trim(line, base::unicode_white_space);
    if (trimmed.find("@EXPORT") == std::string_view::npos) continue;
    const std::size_t qw = trimmed.find("qw");
    if (qw == std::string_view::npos) continue;
    const std::string_view after = base::trim(trimmed.substr(qw + 2), base::unicode_white_space);
    if (after.empty()) continue;
    const char open = after[0];
    // Only the four bracket pairs are handled; any other delimiter gives 0 and the line is
    // skipped.
    const char close = open == '(' ? ')' : open == '<' ? '>' : open == '[' ? ']' : open == '{' ? '}' : 0;
    if (!close) continue;
    const std::size_t a = after.find(open);
    const std::size_t b = after.rfind(close);
    if (a == std::string_view::npos || b == std::string_view::npos || b <= a) continue;
    const std::string_view inner = after.substr(a + 1, b - a - 1);
    const std::size_t line_start = static_cast<std::size_t>(line.data() - text.data());
    const base::ByteSpan span{line_start, line_start + line.size()};
    std::size_t i = 0;
    while (i < inner.size()) {
      while (i < inner.size() && std::isspace(static_cast<unsigned char>(inner[i]))) ++i;
      std::size_t j = i;
      while (j < inner.size() && !std::isspace(static_cast<unsigned char>(inner[j]))) ++j;
      // With trailing white space, i is already at the end and the word is empty; testing j > i
      // first keeps inner[i] from being read out of bounds.
      if (j > i && inner[i] != '$' && inner[i] != '%' && inner[i] != '@') out.emplace_back(std::string(inner.substr(i, j - i)), span);
      i = j;
    }
  }
  return out;
}

// Collects names from `=head2` and `=item` lines in two passes: each word of the heading, then the
// heading's leading term with its markup, arguments and sigils removed. A name may be added twice,
// which is harmless because the caller only tests membership.
std::vector<std::string> documented_names(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : split_lines(text)) {
    std::string_view t = base::trim(line, base::unicode_white_space);
    if (t.starts_with("=head2")) t.remove_prefix(6);
    else if (t.starts_with("=item")) t.remove_prefix(5);
    else continue;
    t = base::trim(t, base::unicode_white_space);
    // Every name a heading mentions documents it: `C<<< catch >>>`,
    // `my $fh = open_file($mode, $file)` and the like.
    for (std::size_t i = 0; i < t.size();) {
      if (!is_name_byte(t[i])) {
        ++i;
        continue;
      }
      // Colons continue a word but cannot start one, so `Foo::bar` stays a single name and does
      // not document plain `bar`.
      std::size_t j = i;
      while (j < t.size() && (is_name_byte(t[j]) || t[j] == ':')) ++j;
      out.emplace_back(t.substr(i, j - i));
      i = j;
    }
    // `B<foo>` is six bytes, so substr(2, 3) gives foo. `C<<< catch >>>` becomes `<< catch >>`, is
    // cut to `<<` below and fails the final test; the word loop above has already recorded catch.
    if ((t.starts_with("B<") || t.starts_with("C<")) && t.ends_with(">")) t = t.substr(2, t.size() - 3);
    const std::size_t cut = t.find_first_of("\t (");
    if (cut != std::string_view::npos) t = t.substr(0, cut);
    if (t.empty() || t[0] == '=') continue;
    while (!t.empty() && t[0] == '$') t.remove_prefix(1);
    while (!t.empty() && t[0] == '@') t.remove_prefix(1);
    while (!t.empty() && t[0] == '%') t.remove_prefix(1);
    // Rejects leading terms that are not names, such as the `*` of a bulleted item. Emptiness is
    // tested again because stripping sigils may have used up the term, and all_of accepts an empty
    // range.
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return is_name_byte(c) || c == ':'; })) continue;
    out.emplace_back(t);
  }
  return out;
}

} // namespace

// The first byte may not be a digit, and no colon is allowed, so a qualified name fails. Non-ASCII
// bytes pass without being checked as valid UTF-8.
bool is_valid_identifier(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  if (!(std::isalpha(first) || first == '_' || first >= 0x80)) return false;
  return std::all_of(text.begin(), text.end(), is_name_byte);
}

// Walks the whole tree, for callers holding no index. The names are moved out of the temporary
// list, whose spans are dropped.
std::vector<std::string> exported_names(const parser::Node& root) {
  std::vector<std::string> out;
  for (auto& [name, span] : exports_from_tree([&root](auto&& visit) { walk_node(root, visit); }))
    out.push_back(std::move(name));
  return out;
}

std::vector<std::string> exported_names(const NodeIndex& nodes) {
  std::vector<std::string> out;
  // Only a statement naming an export list can hold one's declaration or
  // assignment: no other is gathered.
  for (auto& [name, span] : exports_from_tree(
           [&nodes](auto&& visit) { nodes.for_each_naming_exports<k::VariableDeclaration, k::Assignment>(visit); }))
    out.push_back(std::move(name));
  return out;
}

// Runs in stages: decide whether the module looks like an exporter, gather its exported names,
// gather everything that excuses a name, then report the rest. The early returns keep the later
// gathering from running where nothing is exported.
void check_pod_coverage(const NodeIndex& nodes, std::string_view text, DiagnosticList& out, const TextWords* words) {
  bool exporter = false;
  nodes.for_each<k::Use>([&exporter](const parser::Node& node) {
    if (const auto* use = node.kind.get_if<k::Use>())
      exporter = exporter || use->module == "base" || use->module == "parent" || use->module == "Exporter";
  });
  if (!exporter && !text_holds_word(words, text, TextWord::Isa) && !text_holds_word(words, text, TextWord::Exporter))
    return;
  NamedSpans exported = exports_from_tree(
      [&nodes](auto&& visit) { nodes.for_each_naming_exports<k::VariableDeclaration, k::Assignment>(visit); });
  // The text scan is a fallback only: one name found in the tree is enough to skip it.
  if (exported.empty()) exported = exports_from_text(text);
  if (exported.empty()) return;
  const std::vector<std::string> documented = documented_names(text);
  std::vector<std::string> typeglobs;
  std::vector<std::string> constants;
  std::vector<std::string> parents;
  NamedSpans subs;
  nodes.for_each<k::Assignment, k::Use, k::Subroutine>([&](const parser::Node& node) {
    if (const auto* a = node.kind.get_if<k::Assignment>()) {
      if (a->lhs) {
        if (const auto* g = a->lhs->kind.get_if<k::Typeglob>()) typeglobs.push_back(g->name);
      }
    } else if (const auto* use = node.kind.get_if<k::Use>()) {
      if (use->module == "constant" && !use->args.empty()) {
        // For `use constant { A => 1, B => 2 }` each valid identifier followed by `=>` is taken,
        // giving A and B. Without the brace only the first argument names a constant. Constants
        // need no POD here.
        if (use->args[0] == "{") {
          for (std::size_t i = 0; i + 1 < use->args.size(); ++i)
            if (use->args[i + 1] == "=>" && is_valid_identifier(use->args[i])) constants.push_back(use->args[i]);
        } else if (is_valid_identifier(use->args[0])) constants.push_back(use->args[0]);
      } else if (use->module == "base" || use->module == "parent") {
        // Arguments starting with '-' are options such as -norequire, not parent classes. The list
        // is later tested only for being empty or not.
        for (const auto& arg : use->args)
          if (arg.empty() || arg[0] != '-') parents.push_back(arg);
      }
    } else if (const auto* sub = node.kind.get_if<k::Subroutine>(); sub && sub->name) {
      // Bodies are not checked, so a forward declaration `sub name;` is recorded too, and the
      // first entry of a name is the one reported.
      subs.emplace_back(*sub->name, node.location);
    }
  });
  const auto contains = [](const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const auto& entry : exported) {
    const std::string& name = entry.first;
    const base::ByteSpan span = entry.second;
    if (contains(documented, name) || contains(typeglobs, name) || contains(constants, name)) continue;
    // The hint goes on the subroutine if the file has one, otherwise on the export entry. With a
    // parent class listed, a name that has no subroutine here is passed over, since it may be
    // inherited.
    base::ByteSpan at = span;
    const auto sub = std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.first == name; });
    if (sub != subs.end()) at = sub->second;
    else if (!parents.empty()) continue;
    out.push_back(make_diagnostic(at, DiagnosticSeverity::Hint, "PL304",
                                  "Exported subroutine '" + name + "' has no POD documentation",
                                  "Add '=head2 " + name + "' documentation before or near the subroutine definition"));
  }
}

} // namespace vandrel::ide::diagnostics
