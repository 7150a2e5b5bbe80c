// Import and `use lib` walks. Kinds follow the argument list as Perl reads
// it: a version after the module name still imports the defaults, and only
// a written list that names nothing (`()`, `qw()`) imports nothing.
#include "workspace/extract/imports.hpp"

#include "base/text.hpp"
#include "parser/support/text_utils.hpp"
#include "parser/syntax/walk.hpp"
#include "workspace/extract/text_util.hpp"

#include <algorithm>
#include <tuple>

#include <unordered_set>

namespace vandrel::workspace::extract {
namespace {

using namespace parser::kinds;
using facts::Confidence;
using facts::ImportKind;
using facts::ImportSpec;
using facts::ImportSymbols;
using facts::Provenance;
using parser::Node;

// Tells the `use 5.010` form from a module name. A leading digit is enough; after a leading `v`
// the rest must be digits and dots, so `v5.36` is a version while `vars` and a lone `v` are module
// names.
bool is_version_word(std::string_view m) {
  if (m.empty()) return false;
  if (is_ascii_digit(m.front())) return true;
  if (m.size() > 1 && m.front() == 'v') {
    for (const char c : m.substr(1))
      if (!is_ascii_digit(c) && c != '.') return false;
    return true;
  }
  return false;
}

// The module's name: the parser keeps a version after it in the same text.
std::string_view module_word(std::string_view module) {
  // A text such as `Foo 1.2` gives `Foo`. A blank text gives an empty view, so callers may compare
  // the result without a check of their own.
  const auto words = split_unicode_white_space(module);
  return words.empty() ? std::string_view{} : words.front();
}

// True when the statement's text writes an (empty) parenthesised list after
// the module name and its optional version.
bool writes_empty_parens(std::string_view statement) {
  // The caller asks this only when the parser kept no arguments, so finding the opening
  // parenthesis is proof enough of an empty list. For `use Foo 1.2 ();` the text shrinks to `Foo
  // 1.2 ();`, then `1.2 ();`, then `();`, which gives true.
  auto rest = base::trim(statement, base::unicode_white_space);
  if (rest.starts_with("use")) rest.remove_prefix(3);
  // Two rounds skip at most the module name and its version. In `use Foo;` the first round stops
  // at the semicolon and the second removes nothing, so the final test sees `;` and answers false.
  for (int word = 0; word < 2; ++word) {
    rest = base::trim(rest, base::unicode_white_space);
    if (rest.empty() || rest.front() == '(') break;
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != '(' && rest[end] != ';' && rest[end] != ' ' && rest[end] != '\t' &&
           rest[end] != '\n' && rest[end] != '\r')
      ++end;
    rest.remove_prefix(end);
  }
  rest = base::trim(rest, base::unicode_white_space);
  return !rest.empty() && rest.front() == '(';
}

// The factory for the mixed case takes the tags first, the reverse of this function's parameters.
// Two empty lists mean the default import here, so a caller that wants "imports nothing" has to
// decide that before calling, as classify_args does.
ImportSymbols from_lists(std::vector<std::string> names, std::vector<std::string> tags) {
  if (!names.empty() && !tags.empty()) return ImportSymbols::symbols_and_tags(std::move(tags), std::move(names));
  if (!names.empty()) return ImportSymbols::symbols(std::move(names));
  if (!tags.empty()) return ImportSymbols::only_tags(std::move(tags));
  return ImportSymbols::make_default();
}

// A leading colon marks an export tag and is dropped: `:all` becomes the tag `all`, while
// `$VERSION` or `run` stays a name with its sigil. The empty check must come first because front()
// needs a character.
void sort_word(std::string_view w, std::vector<std::string>& names, std::vector<std::string>& tags) {
  if (w.empty()) return;
  if (w.front() == ':') tags.emplace_back(w.substr(1));
  else names.emplace_back(w);
}

// True when the argument is dynamic.
bool collect_import_arg_symbols(const Node& n, std::vector<std::string>& names, std::vector<std::string>& tags) {
  // A `qw` list reaches this point as an identifier whose name holds the whole text, so one node
  // can yield several words. An identifier without that form is a single word.
  if (const auto* id = n.kind.get_if<Identifier>()) {
    if (const auto qw = qw_content(id->name)) {
      for (auto w : split_unicode_white_space(*qw)) sort_word(w, names, tags);
    } else {
      sort_word(id->name, names, tags);
    }
    return false;
  }
  if (const auto* s = n.kind.get_if<String>()) {
    sort_word(base::trim(base::trim(s->value, '\''), '"'), names, tags);
    return false;
  }
  if (const auto* a = n.kind.get_if<ArrayLiteral>()) {
    bool dynamic = false;
    // The recursive call stands before `||` on purpose: with the operands swapped, the first
    // dynamic element would stop the later ones from being collected.
    for (const Node& e : a->elements) dynamic = collect_import_arg_symbols(e, names, tags) || dynamic;
    return dynamic;
  }
  // Variables, calls and other expressions have no words to read from the syntax, so they make the
  // whole argument dynamic.
  return true;
}

// The names `use constant` declares: the keys of the hash form, or the
// first word of the list form (the rest is the constant's value).
std::vector<std::string> use_constant_names(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  if (args.empty()) return names;
  if (base::trim(args.front(), base::unicode_white_space) == "{" || base::trim(args.front(), base::unicode_white_space) == "+{") {
    // With the tokens `{`, `PI`, `=>`, `3`, `,`, `E`, `=>`, `2`, `}` the scan takes `PI` at 1 and
    // jumps to 4, passes the comma, takes `E` at 5 and jumps to the closing brace at 8. A token
    // counts as a key when `=>` follows it.
    for (std::size_t i = 1; i < args.size();) {
      const auto a = base::trim(args[i], base::unicode_white_space);
      if (a == "=>" || a == "}" || a == ",") {
        ++i;
        continue;
      }
      if (i + 1 < args.size() && base::trim(args[i + 1], base::unicode_white_space) == "=>") {
        names.emplace_back(a);
        // Steps over the key, the arrow and the first token of the value, so that token is not
        // tested as a key itself.
        i += 3;
        continue;
      }
      ++i;
    }
  } else {
    // In `use constant PI => 3` the first argument is `PI`. A `qw` text gives its first word
    // instead, and a first argument that starts with neither a letter nor an underscore declares
    // no name.
    const auto first = base::trim(args.front(), base::unicode_white_space);
    if (const auto qw = qw_content(first)) {
      const auto words = split_unicode_white_space(*qw);
      if (!words.empty()) names.emplace_back(words.front());
    } else if (!first.empty() && (first.front() == '_' || is_ascii_alpha(first.front()))) {
      names.emplace_back(first);
    }
  }
  // Repeated names are dropped and the first occurrence keeps its place. The set receives a copy,
  // which is why the string can still be moved into the result afterwards.
  std::vector<std::string> unique;
  std::unordered_set<std::string> seen;
  for (auto& n : names)
    if (seen.insert(n).second) unique.push_back(std::move(n));
  return unique;
}

// Turns tree nodes into ImportSpec records. `use` and dynamic import calls are handled node by
// node, but a `require` is handled from its statement list, because its import call is a sibling
// that the `require` node itself cannot reach.
class ImportWalk {
public:
  ImportWalk(facts::FileId file, std::string_view text, std::vector<ImportSpec>& out)
      : file_(file), text_(text), out_(out) {}

  void run(const Node& root) {
    parser::walk(root, [this](const Node& n) { visit(n); });
  }
  // Looks at this one list without descending, so `use` statements and the contents of nested
  // blocks are left out.
  void run_requires(const parser::kinds::NodeList& list) { statements(list); }

private:
  // Fills the position fields shared by the specs. active_from is narrower than the offset, so a
  // start beyond UINT32_MAX is clamped and does not wrap to a small position. Calls such as
  // `base::trim` in this class still find the namespace, since a function is ignored when a name
  // before `::` is looked up.
  ImportSpec base(std::uint64_t start) const {
    ImportSpec s;
    s.file = file_;
    s.statement = start;
    s.active_from = static_cast<std::uint32_t>(std::min<std::uint64_t>(start, UINT32_MAX));
    return s;
  }

  // Programs and blocks are passed on as whole lists, which puts the requires of a list ahead of
  // the imports found deeper in it.
  void visit(const Node& n) {
    if (const auto* use = n.kind.get_if<Use>()) return use_statement(*use, n);
    if (const auto* call = n.kind.get_if<MethodCall>()) return import_call(*call, n);
    if (const auto* p = n.kind.get_if<Program>()) return statements(p->statements);
    if (const auto* b = n.kind.get_if<Block>()) return statements(b->statements);
  }

  void use_statement(const Use& use, const Node& n) {
    const std::string_view module = module_word(use.module);
    // `use v5.36` names no module and leaves no record.
    if (is_version_word(module)) return;
    ImportSpec s = base(n.location.start);
    s.module = std::string(module);
    if (module == "constant") {
      s.import_kind = ImportKind::UseConstant;
      // Constants get no activation offset, unlike the other specs built from base().
      s.active_from.reset();
      auto names = use_constant_names(use.args);
      // When no constant name can be read, the symbols are explicitly empty, so the record cannot
      // be taken for a default import.
      s.symbols = names.empty() ? ImportSymbols::empty() : ImportSymbols::symbols(std::move(names));
    } else if (use.args.empty()) {
      // substr throws when its start lies past the end of the text, hence the comparison first. A
      // length that runs past the end is cut by substr itself. A plain `use Foo;` keeps the
      // record's initial kind and symbols.
      const std::string_view statement =
          n.location.start < text_.size() ? text_.substr(n.location.start, n.location.len()) : std::string_view{};
      if (writes_empty_parens(statement)) {
        s.import_kind = ImportKind::UseEmpty;
        s.symbols = ImportSymbols::empty();
      }
    } else {
      std::tie(s.import_kind, s.symbols) = classify_args(use.args);
    }
    out_.push_back(std::move(s));
  }

  void import_call(const MethodCall& call, const Node& n) {
    if (call.method != "import" || !call.object || !call.object->kind.get_if<Identifier>()) return;
    // Import calls with readable arguments are left out here: `Foo->import('a')` adds nothing,
    // `Foo->import(@names)` adds a low-confidence record. Pairing a call with a preceding
    // `require` is the work of statements().
    if (extract_import_call_symbols(call.args).tag != ImportSymbols::Tag::Dynamic) return;
    ImportSpec s = base(n.location.start);
    s.module = call.object->kind.get_if<Identifier>()->name;
    s.symbols = ImportSymbols::dynamic();
    s.confidence = Confidence::Low;
    s.import_kind = ImportKind::DynamicImport;
    s.provenance = Provenance::DynamicBoundary;
    out_.push_back(std::move(s));
  }

  // Lets callers treat wrapped and bare expressions alike. The result is null when the statement
  // holds no expression, so callers test it before use.
  static const Node* expression_of(const Node& statement) {
    if (const auto* es = statement.kind.get_if<ExpressionStatement>()) return es->expression.get();
    return &statement;
  }

  void statements(const parser::kinds::NodeList& list) {
    // One flag per statement, so an import call already joined to its `require` is passed over
    // when the loop reaches it.
    std::vector<bool> consumed(list.size(), false);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (consumed[i]) continue;
      const Node* e = expression_of(list[i]);
      const auto* call = e ? e->kind.get_if<FunctionCall>() : nullptr;
      // The `require` has to be the statement's whole expression and must have an argument; one
      // buried in a larger expression does not match.
      if (!call || call->name != "require" || call->args.empty()) continue;
      const Node& arg = call->args.front();
      ImportSpec s = base(list[i].location.start);
      // With `require $file` the module name stays unset, and the low confidence and boundary
      // provenance tell readers of the record why.
      if (arg.kind.get_if<Variable>()) {
        s.symbols = ImportSymbols::dynamic();
        s.import_kind = ImportKind::DynamicRequire;
        s.confidence = Confidence::Low;
        s.provenance = Provenance::DynamicBoundary;
        out_.push_back(std::move(s));
        consumed[i] = true;
        continue;
      }
      if (const auto* id = arg.kind.get_if<Identifier>()) {
        s.module = id->name;
      } else if (const auto* str = arg.kind.get_if<String>()) {
        // A path is brought to the form of a bareword: `'Foo/Bar.pm'` loses its quotes, then
        // `.pm`, then its slashes become `::`, giving `Foo::Bar`. The comparison with the import
        // call's class name below depends on this.
        std::string m(base::trim(base::trim(base::trim(str->value, '\''), '"'), base::unicode_white_space));
        while (m.ends_with(".pm")) m.resize(m.size() - 3);
        std::string out;
        for (const char c : m) {
          if (c == '/') out += "::";
          else out += c;
        }
        s.module = std::move(out);
      } else {
        continue;
      }
      consumed[i] = true;
      if (i + 1 < list.size()) {
        const Node* next = expression_of(list[i + 1]);
        const auto* imp = next ? next->kind.get_if<MethodCall>() : nullptr;
        const auto* inv = imp && imp->object ? imp->object->kind.get_if<Identifier>() : nullptr;
        // The call must be in the very next statement and name exactly the same module. After
        // `require Foo;` a `Bar->import;` leaves a plain Require behind.
        if (imp && imp->method == "import" && inv && inv->name == s.module) {
          // An import call without arguments yields the default symbols, so `require Foo;
          // Foo->import;` is recorded as importing the defaults.
          s.symbols = extract_import_call_symbols(imp->args);
          s.import_kind = ImportKind::RequireImport;
          if (s.symbols.tag == ImportSymbols::Tag::Dynamic) s.confidence = Confidence::Low;
          consumed[i + 1] = true;
          out_.push_back(std::move(s));
          continue;
        }
      }
      s.import_kind = ImportKind::Require;
      out_.push_back(std::move(s));
    }
  }

  facts::FileId file_;
  // Node offsets index this view, so it must be the very source the tree was parsed from, and it
  // must outlive the walk.
  std::string_view text_;
  std::vector<ImportSpec>& out_;
};

// The size check keeps a lone quote from serving as both ends, which would make the length wrap
// below zero. An empty pair of quotes still yields a value, an empty view, so callers can tell it
// from unquoted text.
std::optional<std::string_view> quoted_inner(std::string_view a, char q) {
  if (a.size() >= 2 && a.front() == q && a.back() == q) return a.substr(1, a.size() - 2);
  return std::nullopt;
}

bool interpolates(std::string_view s) { return s.find_first_of("$@%") != std::string_view::npos; }

} // namespace

// Each argument text is read as a `qw` list, a quoted string or a bare word. For `qw(a :b)` the
// lists become `a` and `b`, and the kind is UseExplicit because one name outweighs the tags;
// UseTags needs a list of tags alone.
std::pair<ImportKind, ImportSymbols> classify_args(const std::vector<std::string>& args) {
  std::vector<std::string> names, tags;
  for (const std::string& raw : args) {
    const auto a = base::trim(raw, base::unicode_white_space);
    if (const auto qw = qw_content(a)) {
      for (auto w : split_unicode_white_space(*qw)) sort_word(w, names, tags);
      continue;
    }
    if (a.empty() || a == "=>" || a == "," || a == "\\") continue;
    std::optional<std::string_view> inner = quoted_inner(a, '"');
    if (!inner) inner = quoted_inner(a, '\'');
    if (inner) {
      // Skipping the empty string here also keeps front() valid on the next step.
      if (inner->empty()) continue;
      const char c = inner->front();
      if (c == ':') tags.emplace_back(inner->substr(1));
      else if (is_sigil(c) || c == '_' || is_ascii_alpha(c)) names.emplace_back(*inner);
      continue;
    }
    // Blank texts were dropped earlier, so a first character exists. Numbers and dashed options
    // match neither test and add nothing.
    const char c = a.front();
    if (c == ':') tags.emplace_back(a.substr(1));
    else if (is_sigil(c) || c == '_' || is_ascii_alpha(c)) names.emplace_back(a);
  }
  if (!names.empty()) return {ImportKind::UseExplicit, from_lists(std::move(names), std::move(tags))};
  if (!tags.empty()) return {ImportKind::UseTags, from_lists({}, std::move(tags))};
  // A list that names nothing (numbers, options, an empty qw) imports nothing.
  return {ImportKind::UseEmpty, ImportSymbols::empty()};
}

ImportSymbols extract_import_call_symbols(const parser::kinds::NodeList& args) {
  if (args.empty()) return ImportSymbols::make_default();
  std::vector<std::string> names, tags;
  bool dynamic = false;
  for (const Node& a : args) dynamic = collect_import_arg_symbols(a, names, tags) || dynamic;
  // One unreadable argument makes the whole result dynamic, and words gathered from the others are
  // discarded: `Foo->import('a', @more)` does not report `a`.
  if (dynamic) return ImportSymbols::dynamic();
  return from_lists(std::move(names), std::move(tags));
}

void walk_imports(const Node& root, facts::FileId file, std::string_view text, std::vector<ImportSpec>& out) {
  ImportWalk(file, text, out).run(root);
}

// This path never reads the source text, since the statement pass takes its offsets and names from
// the nodes.
void walk_requires(const parser::kinds::NodeList& statements, facts::FileId file, std::string_view text,
                   std::vector<ImportSpec>& out) {
  ImportWalk(file, text, out).run_requires(statements);
}

void walk_use_lib(const Node& root, facts::FileId file, std::vector<facts::UseLibFact>& out) {
  parser::walk(root, [&](const Node& node) {
    const Node* n = &node;
    const parser::kinds::Strings* args = nullptr;
    // `no lib` shares the path reading below and differs in this flag alone.
    bool adds = true;
    if (const auto* u = n->kind.get_if<Use>(); u && module_word(u->module) == "lib") args = &u->args;
    else if (const auto* no = n->kind.get_if<No>(); no && module_word(no->module) == "lib") {
      args = &no->args;
      adds = false;
    }
    if (args) {
      // Each path becomes a fact of its own; several from one statement share the same statement
      // offset.
      const auto add = [&](std::string_view path) {
        facts::UseLibFact f;
        f.statement = n->location.start;
        f.path = std::string(path);
        f.file = file;
        f.adds = adds;
        out.push_back(std::move(f));
      };
      // The parser hands an expression's tokens over one by one: only a
      // literal that is a whole list element is a path (not the '/lib' of
      // `dirname(__FILE__) . '/lib'`).
      const auto operator_token = [&](std::size_t i) {
        const auto t = base::trim((*args)[i], base::unicode_white_space);
        return t == "(" || t == ")" || t == "->" || t == "." || t == "[" || t == "]" || t == "{" || t == "}" ||
               t == "x" || t == "=~";
      };
      for (std::size_t i = 0; i < args->size(); ++i) {
        // Both neighbours are checked, with index guards for the first and last argument. A comma
        // is not in the operator set, so the paths in `'a', 'b'` are both kept.
        if ((i > 0 && operator_token(i - 1)) || (i + 1 < args->size() && operator_token(i + 1))) continue;
        const auto a = base::trim((*args)[i], base::unicode_white_space);
        if (const auto qw = qw_content(a)) {
          for (auto w : split_unicode_white_space(*qw)) add(w);
        } else if (const auto sq = quoted_inner(a, '\'')) {
          add(*sq);
        } else if (const auto dq = quoted_inner(a, '"')) {
          // Double-quoted text that may interpolate is left out because its path is settled at run
          // time. Single-quoted text goes in as written, even with a `$` in it.
          if (!interpolates(*dq)) add(*dq);
        } else if (const auto qq = parser::parse_quote_operator_content(a, "qq")) {
          if (!interpolates(*qq)) add(*qq);
        } else if (const auto q = parser::parse_quote_operator_content(a, "q")) {
          add(*q);
        }
      }
    }
  });
}

} // namespace vandrel::workspace::extract
