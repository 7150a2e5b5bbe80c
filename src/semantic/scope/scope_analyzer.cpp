// The scope analyzer's walk: scopes open and close with blocks, loops,
// subroutines, package blocks and catch clauses; declarations insert
// variables, uses look them up (by the container a subscript names), and
// each scope reports what was never used when it closes. Recursive, with a
// depth guard: a subtree deeper than the guard is passed over, never a crash.
#include "semantic/scope/scope_analyzer.hpp"

#include "semantic/support/chars.hpp"
#include "semantic/support/use_list_subs.hpp"

#include "base/line_breaks.hpp"
#include "base/text.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/modules/module_export_tags.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/analysis_scope.hpp"
#include "semantic/scope/builtin_names.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;
using AnalysisScope = scope::Scope;

constexpr unsigned kMaxScopeDepth = 2000;

using NameSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

using chars::is_space;
using chars::unquoted;
using chars::is_word_start;
using chars::is_word;
bool is_sigil(char c) { return c == '$' || c == '%' || c == '&' || c == '*' || c == '@'; }

bool has_package_separator(std::string_view name) { return name.find("::") != std::string_view::npos; }

// The words of a `qw` list given as one argument text; empty for other texts.
std::vector<std::string_view> qw_words(std::string_view text) {
  if (text.size() < 2 || !text.starts_with("qw")) return {};
  text.remove_prefix(2);
  return chars::split_words(base::trim_end(base::trim_start(base::trim(text, is_space), "([{/<|!"), ")]}/|!>"));
}

// The words of a quoted list in a use line: `qw(...)`, and the `q{...}`,
// `qq{...}` and '...' strings `use vars` also takes (`use vars q{$level}`).
std::vector<std::string> quoted_list_words(std::string_view text) {
  std::string as_qw;
  if (text.starts_with("qw")) {
    as_qw = text;
  } else if (text.starts_with("q")) {
    const std::string_view rest = base::trim(text.substr(text.starts_with("qq") ? 2 : 1), is_space);
    if (rest.empty() || std::string_view("([{/<|!").find(rest.front()) == std::string_view::npos) return {};
    as_qw = "qw";
    as_qw.append(rest);
  } else if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
    as_qw = "qw(";
    as_qw.append(text.substr(1, text.size() - 2)).append(")");
  } else {
    return {};
  }
  std::vector<std::string> words;
  for (std::string_view w : qw_words(as_qw)) words.emplace_back(w);
  return words;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && is_word_start(text.front()) && std::all_of(text.begin(), text.end(), is_word);
}

bool is_constant_like(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }) && !(name.front() >= '0' && name.front() <= '9');
}

// ---- What the file imports, declares and loads, gathered before the walk.

struct FileFacts {
  NameSet imported_barewords;
  // Subroutines, packages and classes the file declares, and modules it loads.
  NameSet known_names;
  // The words of `@NAME = qw(...)` assignments, for `use vars @NAME`.
  std::unordered_map<std::string, std::vector<std::string>> word_lists;
  // A module was loaded with its default import list (`use Fcntl;`): any
  // bareword may be one of its exports.
  bool default_imports = false;
  // A module was loaded with an import list: upper-case words may be the
  // constants it makes (`use Test2::Util::HashBase qw(pid)` makes PID).
  bool module_imports = false;
  // A module was loaded with a tag this analyzer cannot expand
  // (`use IO::Socket qw(:crlf)`).
  bool unknown_tag_imports = false;
  // Variables that modules the file loads with their default imports are
  // known to export (`use Text::Tabs;` gives `$tabstop`).
  NameSet imported_variables;
  bool english = false;

  bool operator==(const FileFacts&) const = default;
};

// Package variables a few common modules export by default, for names that
// do not look like exports (lower-case, or a leading underscore).
void add_default_export_variables(std::string_view module, NameSet& names) {
  if (module == "Text::Tabs") names.insert("$tabstop");
  if (module == "Text::Wrap")
    for (std::string_view n : {"$columns", "$break", "$huge", "$unexpand", "$tabstop", "$separator", "$separator2"})
      names.insert(std::string(n));
  if (module == "Safe::Isa")
    for (std::string_view n : {"$_isa", "$_can", "$_does", "$_DOES", "$_call_if_object", "$_call_if_can"})
      names.insert(std::string(n));
}

// `use Module 1.23;`: a version alone keeps the default import list.
bool is_version_only(const std::vector<std::string>& args) {
  if (args.size() != 1) return false;
  std::string_view v = unquoted(args[0]);
  if (v.starts_with('v')) v.remove_prefix(1);
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '_'; });
}

void push_symbol(NameSet& set, std::string_view module, std::string_view text) {
  text = unquoted(text);
  if (text.empty() || text == ",") return;
  if (text.front() == ':' || (text.size() > 1 && text.front() == '-' && text[1] == ':')) {
    if (text.front() == '-') text.remove_prefix(1);
    if (const auto names = perl::resolve_known_export_tag(module, text))
      for (std::string_view name : *names) set.insert(std::string(name));
    return;
  }
  if (text.front() == '&') text.remove_prefix(1);
  if (is_identifier(text)) set.insert(std::string(text));
}

// `require Foo::Bar` or `require "Foo/Bar.pm"`: the module's name.
std::optional<std::string> required_module(const Node& arg) {
  if (const auto* id = arg.kind.get_if<Identifier>()) return id->name;
  if (const auto* s = arg.kind.get_if<String>()) {
    std::string_view v = unquoted(s->value);
    if (v.empty()) return std::nullopt;
    while (v.ends_with(".pm")) v.remove_suffix(3);
    std::string out(v);
    for (std::size_t at = out.find('/'); at != std::string::npos; at = out.find('/', at)) out.replace(at, 1, "::");
    return out;
  }
  return std::nullopt;
}

void scan_statement_imports(const std::vector<Node>& statements, FileFacts& facts) {
  NameSet modules;
  NameSet module_variables;
  std::vector<const MethodCall*> imports;
  for (const Node& statement : statements) {
    const Node* node = &statement;
    if (const auto* e = node->kind.get_if<ExpressionStatement>()) node = e->expression.get();
    if (const auto* call = node->kind.get_if<FunctionCall>(); call && call->name == "require" && !call->args.empty()) {
      const Node& arg = call->args.front();
      if (auto module = required_module(arg)) {
        facts.known_names.insert(*module);
        modules.insert(std::move(*module));
      } else if (const auto* v = arg.kind.get_if<parser::kinds::Variable>(); v && v->sigil == "$" && !has_package_separator(v->name)) {
        module_variables.insert(v->name);
      }
    } else if (const auto* m = node->kind.get_if<MethodCall>(); m && m->method == "import") {
      imports.push_back(m);
    }
  }
  for (const MethodCall* m : imports) {
    std::string module;
    if (const auto* id = m->object->kind.get_if<Identifier>(); id && modules.contains(id->name)) module = id->name;
    else if (const auto* v = m->object->kind.get_if<parser::kinds::Variable>();
             !(v && v->sigil == "$" && module_variables.contains(v->name)))
      continue;
    for (const Node& arg : m->args) {
      if (const auto* s = arg.kind.get_if<String>()) {
        push_symbol(facts.imported_barewords, module, s->value);
      } else if (const auto* list = arg.kind.get_if<ArrayLiteral>()) {
        for (const Node& e : list->elements)
          if (const auto* es = e.kind.get_if<String>()) push_symbol(facts.imported_barewords, module, es->value);
      } else if (const auto* id = arg.kind.get_if<Identifier>()) {
        const auto words = qw_words(id->name);
        if (words.empty()) push_symbol(facts.imported_barewords, module, id->name);
        for (std::string_view w : words) push_symbol(facts.imported_barewords, module, w);
      }
    }
  }
}

// The names `use constant` declares: a hash's keys, a `qw` list, or the
// first argument.
void add_constant_names(const std::vector<std::string>& args, NameSet& names) {
  if (args.empty()) return;
  if (args[0] == "{" || args[0] == "+{" || (args[0] == "+" && args.size() > 1 && args[1] == "{")) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i + 1] == "=>") names.insert(std::string(unquoted(args[i])));
    return;
  }
  if (const auto words = qw_words(args[0]); !words.empty()) {
    for (std::string_view w : words) names.insert(std::string(w));
    return;
  }
  names.insert(std::string(unquoted(args[0])));
}

void add_declared_name(NameSet& names, std::string_view name) {
  if (name.empty()) return;
  names.insert(std::string(name));
  if (const std::size_t at = name.rfind("::"); at != std::string_view::npos) names.insert(std::string(name.substr(at + 2)));
}

// What the nodes from `top` down contribute to the facts (`top` a whole
// file, or one of its top-level statements).
void collect_facts_below(const Node& top, FileFacts& facts) {
  std::vector<std::pair<const Node*, bool>> stack{{&top, false}};
  while (!stack.empty()) {
    auto [node, in_eval] = stack.back();
    stack.pop_back();
    if (const auto* use = node->kind.get_if<Use>()) {
      for (const std::string& arg : use->args) {
        const auto words = qw_words(arg);
        if (words.empty()) push_symbol(facts.imported_barewords, use->module, arg);
        for (std::string_view w : words) push_symbol(facts.imported_barewords, use->module, w);
      }
      facts.known_names.insert(use->module);
      if (use->module == "English") facts.english = true;
      if (use->module == "constant") add_constant_names(use->args, facts.known_names);
      const bool module = !use->module.empty() && use->module.front() >= 'A' && use->module.front() <= 'Z';
      // `use Tk::Config qw(!$VERSION)`: a list led by a negation starts from
      // the default list.
      const bool negated = std::any_of(use->args.begin(), use->args.end(), [](const std::string& arg) {
        const auto words = qw_words(arg);
        return words.empty() ? unquoted(arg).starts_with('!') : words.front().starts_with('!');
      });
      if (module && (use->args.empty() || is_version_only(use->args) || negated)) {
        facts.default_imports = true;
        add_default_export_variables(use->module, facts.imported_variables);
      }
      // `use parent qw(Fatal)` and `use base` load the classes they name.
      if (use->module == "parent" || use->module == "base")
        for (const std::string& arg : use->args) {
          const auto words = qw_words(arg);
          if (words.empty()) {
            const std::string_view w = unquoted(arg);
            if (!w.empty() && w != "-norequire" && w != ",") facts.known_names.insert(std::string(w));
          }
          for (std::string_view w : words)
            if (w != "-norequire") facts.known_names.insert(std::string(w));
        }
      // A list of known tags says exactly what it imports; anything else
      // may make more than it names.
      const auto known_tag = [&](std::string_view word) {
        word = unquoted(word);
        return word == "(" || word == ")" || word == "," ||
               (word.starts_with(':') && perl::resolve_known_export_tag(use->module, word).has_value());
      };
      const auto unknown_tag = [&](std::string_view word) {
        word = unquoted(word);
        if (word.starts_with('-')) word.remove_prefix(1);
        return word.size() > 1 && word.front() == ':' && !perl::resolve_known_export_tag(use->module, word).has_value();
      };
      for (const std::string& arg : use->args) {
        const auto words = qw_words(arg);
        const bool all_known = words.empty() ? known_tag(arg) : std::all_of(words.begin(), words.end(), known_tag);
        if (module && !all_known) facts.module_imports = true;
        if (module && (words.empty() ? unknown_tag(arg) : std::any_of(words.begin(), words.end(), unknown_tag)))
          facts.unknown_tag_imports = true;
      }
    } else if (const auto* program = node->kind.get_if<Program>(); program && !in_eval) {
      scan_statement_imports(program->statements, facts);
    } else if (const auto* block = node->kind.get_if<Block>(); block && !in_eval) {
      scan_statement_imports(block->statements, facts);
    } else if (const auto* sub = node->kind.get_if<Subroutine>(); sub && sub->name) {
      add_declared_name(facts.known_names, *sub->name);
    } else if (const auto* method = node->kind.get_if<Method>()) {
      add_declared_name(facts.known_names, method->name);
    } else if (const auto* package = node->kind.get_if<Package>()) {
      facts.known_names.insert(package->name);
    } else if (const auto* cls = node->kind.get_if<Class>()) {
      facts.known_names.insert(cls->name);
    } else if (const auto* format = node->kind.get_if<Format>()) {
      facts.known_names.insert(format->name);
    } else if (const auto* assign = node->kind.get_if<Assignment>()) {
      if (const auto* v = assign->lhs->kind.get_if<parser::kinds::Variable>(); v && v->sigil == "@")
        if (const auto* list = assign->rhs->kind.get_if<ArrayLiteral>()) {
          auto& words = facts.word_lists[v->name];
          words.clear();
          // The strings of the list, nested lists flattened, in order.
          const auto elements = [](const Node& item, auto&& push) {
            if (const auto* inner = item.kind.get_if<ArrayLiteral>())
              for (const Node& element : inner->elements) push(element);
          };
          const Node& rhs = *assign->rhs;
          parser::walk_through(rhs, elements, [&words](const Node& item) {
            if (const auto* str = item.kind.get_if<String>()) words.emplace_back(unquoted(str->value));
          });
          (void)list;
        }
      // `*NAME = sub () {...}` makes a sub at run time, often in BEGIN.
      if (const auto* glob = assign->lhs->kind.get_if<Typeglob>()) {
        std::string_view name = glob->name;
        if (name.starts_with('*')) name.remove_prefix(1);
        add_declared_name(facts.known_names, unquoted(name));
      }
    } else if (const auto* b = node->kind.get_if<Binary>(); b && b->op == "{}") {
      // A stash entry (`$Carp::{LAST_FH} = ...`) names a sub as well.
      if (const auto* v = b->left->kind.get_if<parser::kinds::Variable>(); v && v->name.ends_with("::")) {
        if (const auto* id = b->right->kind.get_if<Identifier>()) facts.known_names.insert(id->name);
        else if (const auto* str = b->right->kind.get_if<String>()) facts.known_names.insert(std::string(unquoted(str->value)));
      }
    }
    const bool child_in_eval = in_eval || node->kind.is<Eval>();
    const std::size_t first = stack.size();
    node->for_each_child([&](const Node& child) { stack.emplace_back(&child, child_in_eval); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}

FileFacts collect_file_facts(const Node& root) {
  FileFacts facts;
  collect_facts_below(root, facts);
  return facts;
}

// `part`'s facts added to `facts`, as the walk reaches them after what
// `facts` holds: sets and flags join, a later word list replaces an earlier.
void add_facts(FileFacts& facts, const FileFacts& part) {
  facts.imported_barewords.insert(part.imported_barewords.begin(), part.imported_barewords.end());
  facts.known_names.insert(part.known_names.begin(), part.known_names.end());
  facts.imported_variables.insert(part.imported_variables.begin(), part.imported_variables.end());
  for (const auto& [name, words] : part.word_lists) facts.word_lists.insert_or_assign(name, words);
  facts.default_imports = facts.default_imports || part.default_imports;
  facts.module_imports = facts.module_imports || part.module_imports;
  facts.unknown_tag_imports = facts.unknown_tag_imports || part.unknown_tag_imports;
  facts.english = facts.english || part.english;
}

// The sigil and name a variable is looked up under: the container of an
// element or slice, the reference variable of a dereference.
struct Lookup {
  std::string_view sigil;
  std::string_view name;
};

bool is_output_builtin_arg(std::string_view name, std::size_t index) {
  if (index == 0)
    return name == "open" || name == "opendir" || name == "sysopen" || name == "dbmopen" || name == "socket" ||
           name == "accept" || name == "pipe" || name == "socketpair" || name == "undef";
  if (index == 1)
    return name == "read" || name == "recv" || name == "sysread" || name == "shmread" || name == "pipe" ||
           name == "socketpair";
  return false;
}

// One top-level sub as an analysis found it, with all it read from outside.
struct MemoSub {
  // A file-scope name the walk looked up: its first answer, and the flags
  // the walk left on the variable.
  struct Access {
    std::size_t sigil_class = 5;
    std::string name;
    bool found = false;
    bool was_initialized = false;
    // Whether an earlier statement had used it: the flag the walk leaves
    // says nothing of the walk's own use then, so it is part of the input.
    bool was_used = false;
    bool used_after = false;
    bool initialized_after = false;
  };
  std::string package;
  bool file_match = false;
  // The pragmas in force before the statement, and the map's entries from
  // its start to its end (starts relative to it).
  perl::PragmaState before;
  std::vector<std::pair<std::size_t, perl::PragmaState>> inside;
  std::vector<Access> accesses;
  std::vector<ScopeIssue> issues; // ranges relative to the statement
  std::uint64_t run = 0;
};

struct Memo {
  FileFacts facts;
  bool has_facts = false;
  // What each top-level statement contributed to the facts, by key: a
  // statement's part depends on its own nodes alone. May hold keys of
  // statements gone since, up to a bound (see `collect_file_facts`).
  std::unordered_map<std::uint64_t, FileFacts> statement_facts;
  // The keys the facts were assembled from, in order, and what the program
  // node itself added (imports of `require`d modules).
  std::vector<std::uint64_t> keys;
  FileFacts program_part;
  // The subs of the last analysis, each stamped with the run that walked or
  // took it; a run drops those it did not stamp.
  std::unordered_map<std::uint64_t, MemoSub> subs;
  std::uint64_t run = 0;
  std::size_t reused = 0;
  // The pragma map of the last version by the statements that hold a
  // directive: their keys in order, and each one's entries with ranges
  // relative to its start. Not known: the map is built.
  bool pragmas_known = false;
  bool pragmas_reused = false;
  std::vector<std::uint64_t> directive_keys;
  std::vector<std::vector<perl::PragmaEntry>> directive_entries;
};

} // namespace

struct ScopeMemo::State : Memo {};

namespace {

// Assembles `memo.facts` for the statements of `root`, each top-level
// statement's part taken from `memo` when its key was seen before, so only
// changed statements are walked; the parts are joined in statement order,
// as one walk of the file reaches them. True when the facts are those of
// the last analysis: when every statement whose key changed added what the
// one before it in its place added (a sub body edited), the facts are not
// assembled again at all.
bool collect_file_facts(const Node& root, std::span<const std::uint64_t> keys, Memo& memo) {
  const auto* program = root.kind.get_if<Program>();
  const bool had_facts = memo.has_facts;
  memo.has_facts = true;
  if (!program || keys.size() != program->statements.size()) {
    // Nothing of the memo is known to match: the subs go with the parts.
    memo.statement_facts.clear();
    memo.keys.clear();
    memo.program_part = {};
    memo.subs.clear();
    FileFacts facts = collect_file_facts(root);
    const bool same = had_facts && facts == memo.facts;
    memo.facts = std::move(facts);
    return same;
  }
  // What the walk does at the program node itself.
  FileFacts program_part;
  scan_statement_imports(program->statements, program_part);
  const auto part_of = [&](std::size_t i) -> const FileFacts& {
    auto [at, made] = memo.statement_facts.try_emplace(keys[i]);
    if (made) collect_facts_below(program->statements[i], at->second);
    return at->second;
  };
  bool in_place = had_facts && memo.keys.size() == keys.size() && program_part == memo.program_part;
  for (std::size_t i = 0; in_place && i < keys.size(); ++i) {
    if (keys[i] == memo.keys[i]) continue;
    const auto old = memo.statement_facts.find(memo.keys[i]);
    if (old == memo.statement_facts.end()) {
      in_place = false;
      break;
    }
    // Elements stay where they are when `part_of` grows the map.
    const FileFacts& before = old->second;
    in_place = part_of(i) == before;
  }
  if (!in_place) {
    FileFacts facts = program_part;
    for (std::size_t i = 0; i < keys.size(); ++i) add_facts(facts, part_of(i));
    in_place = had_facts && facts == memo.facts;
    memo.facts = std::move(facts);
    memo.program_part = std::move(program_part);
  }
  memo.keys.assign(keys.begin(), keys.end());
  // Parts of statements gone are dropped once they are as many as the
  // file's statements: the memo stays within twice the file's parts.
  if (memo.statement_facts.size() > 2 * keys.size() + 16) {
    std::unordered_map<std::uint64_t, FileFacts> kept;
    kept.reserve(keys.size());
    for (const std::uint64_t key : keys)
      if (const auto it = memo.statement_facts.find(key); it != memo.statement_facts.end())
        kept.try_emplace(key, std::move(it->second));
    memo.statement_facts = std::move(kept);
  }
  return in_place;
}

} // namespace

namespace {

class Walk {
public:
  Walk(std::string_view source, const perl::PragmaMap& map, FileFacts facts)
      : source_(source), map_(map), own_facts_(std::move(facts)), facts_(own_facts_) {}

  // `memo` holds the subs of an earlier version to take (`reuse`: its facts
  // were `memo.facts`, those of this run) and receives this run's.
  Walk(std::string_view source, const perl::PragmaMap& map, Memo& memo, bool reuse,
       std::span<const std::uint64_t> keys)
      : source_(source), map_(map), facts_(memo.facts), memo_(&memo), keys_(keys), reuse_(reuse) {}

  std::vector<ScopeIssue> run(const Node& root) {
    AnalysisScope file(nullptr, 0);
    file_scope_ = &file;
    const auto* program = root.kind.get_if<Program>();
    if (memo_ && program && keys_.size() == program->statements.size()) {
      // What `analyze(root, file)` does, a statement at a time.
      memo_->reused = 0;
      ++memo_->run;
      ++depth_;
      query_state(root.location.start);
      ancestors_.push_back(&root);
      for (std::size_t i = 0; i < keys_.size(); ++i) statement(program->statements[i], keys_[i], file, reuse_);
      ancestors_.pop_back();
      --depth_;
      // Only what this run walked or took is kept: a sub kept under other
      // facts must not be taken later.
      std::erase_if(memo_->subs, [run = memo_->run](const auto& entry) { return entry.second.run != run; });
    } else {
      analyze(root, file);
    }
    collect_unused_variables(file);
    return std::move(issues_);
  }

private:
  std::string_view source_;
  const perl::PragmaMap& map_;
  FileFacts own_facts_;
  const FileFacts& facts_;
  std::size_t pragma_hint_ = 0;
  const perl::PragmaState* state_ = nullptr;
  std::vector<std::size_t> line_starts_;
  bool lines_built_ = false;
  std::size_t line_cursor_ = 0;
  std::size_t line_at_cursor_ = 1;
  std::size_t lines_counted_ = 0;
  std::string current_package_ = "main";
  AnalysisScope* file_scope_ = nullptr;
  std::vector<const Node*> ancestors_;
  std::vector<ScopeIssue> issues_;
  unsigned depth_ = 0;
  // Reads that never report an uninitialised variable: inside `defined`, on
  // the left of `//`, behind `\`.
  unsigned quiet_reads_ = 0;
  // Inside the first of a loop's two walks.
  unsigned repeat_walks_ = 0;
  Memo* memo_ = nullptr;
  std::span<const std::uint64_t> keys_;
  bool reuse_ = false;
  // While a top-level sub is walked for the memo: where it starts, and
  // whether its walk read nothing the memo does not record.
  std::vector<scope::Variable*> found_;
  bool recording_ = false;
  std::size_t recorded_start_ = 0;
  bool reusable_ = true;

  // ---- top-level statements and the memo

  void statement(const Node& node, std::uint64_t key, AnalysisScope& file, bool reuse) {
    const auto* sub = node.kind.get_if<Subroutine>();
    if (!sub || !sub->name) {
      analyze(node, file);
      return;
    }
    // An entry this run stamped already belongs to an earlier statement of
    // the same key: this one is walked.
    if (reuse)
      if (const auto it = memo_->subs.find(key);
          it != memo_->subs.end() && it->second.run != memo_->run && replay(it->second, node, file)) {
        ++memo_->reused;
        it->second.run = memo_->run;
        return;
      }
    MemoSub entry;
    entry.run = memo_->run;
    entry.package = current_package_;
    entry.file_match = file.has_regex_match;
    scope::AccessLog log;
    file.access_log = &log;
    recording_ = true;
    recorded_start_ = node.location.start;
    reusable_ = true;
    const std::size_t first = issues_.size();
    analyze(node, file);
    file.access_log = nullptr;
    recording_ = false;
    if (!reusable_) return;
    const std::size_t start = node.location.start;
    for (auto it = issues_.begin() + static_cast<std::ptrdiff_t>(first); it != issues_.end(); ++it) {
      if (it->range.start < start) return;
      ScopeIssue relative = *it;
      relative.range = {it->range.start - start, it->range.end - start};
      entry.issues.push_back(std::move(relative));
    }
    for (auto& a : log.accesses)
      entry.accesses.push_back({a.sigil_class, std::move(a.name), a.variable != nullptr, a.was_initialized, a.was_used,
                                a.variable && a.variable->is_used, a.variable && a.variable->is_initialized});
    const auto [before, from, to] = pragma_window(node);
    entry.before = before ? *before : perl::PragmaState{};
    for (auto it = from; it != to; ++it) entry.inside.emplace_back(it->range.start - start, it->state);
    memo_->subs.insert_or_assign(key, std::move(entry));
  }

  // The state in force before `node` (null: none) and the entries from its
  // start to its end: all a walk of it reads of the map.
  std::tuple<const perl::PragmaState*, perl::PragmaMap::const_iterator, perl::PragmaMap::const_iterator>
  pragma_window(const Node& node) const {
    const auto from = std::lower_bound(map_.begin(), map_.end(), node.location.start,
                                       [](const perl::PragmaEntry& e, std::size_t o) { return e.range.start < o; });
    const auto to = std::upper_bound(from, map_.end(), node.location.end,
                                     [](std::size_t o, const perl::PragmaEntry& e) { return o < e.range.start; });
    return {from == map_.begin() ? nullptr : &std::prev(from)->state, from, to};
  }

  // Takes a sub's issues from the memo when all its walk would read is as
  // it was: the file scope's answers, the package, the file-level match,
  // the pragmas. The walk's marks on file-scope variables are made too.
  bool replay(const MemoSub& entry, const Node& node, AnalysisScope& file) {
    if (entry.package != current_package_ || entry.file_match != file.has_regex_match) return false;
    const std::size_t start = node.location.start;
    static const perl::PragmaState kNone{};
    const auto [before, from, to] = pragma_window(node);
    if ((before ? *before : kNone) != entry.before || static_cast<std::size_t>(to - from) != entry.inside.size())
      return false;
    for (auto it = from; it != to; ++it) {
      const auto& [offset, state] = entry.inside[static_cast<std::size_t>(it - from)];
      if (it->range.start - start != offset || it->state != state) return false;
    }
    // One buffer for every sub of the run: most subs are taken.
    std::vector<scope::Variable*>& found = found_;
    found.assign(entry.accesses.size(), nullptr);
    for (std::size_t i = 0; i < entry.accesses.size(); ++i) {
      const auto& a = entry.accesses[i];
      if (const auto& map = file.variables[a.sigil_class])
        if (const auto it = map->find(a.name); it != map->end()) found[i] = &it->second;
      if ((found[i] != nullptr) != a.found ||
          (found[i] && (found[i]->is_initialized != a.was_initialized || found[i]->is_used != a.was_used)))
        return false;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) continue;
      found[i]->is_used = found[i]->is_used || entry.accesses[i].used_after;
      found[i]->is_initialized = found[i]->is_initialized || entry.accesses[i].initialized_after;
    }
    for (const ScopeIssue& issue : entry.issues) {
      ScopeIssue placed = issue;
      placed.range = {issue.range.start + start, issue.range.end + start};
      placed.line = line_of(placed.range.start);
      issues_.push_back(std::move(placed));
    }
    return true;
  }

  // ---- pragmas and lines

  void query_state(std::size_t offset) {
    if (map_.empty()) {
      state_ = nullptr;
      return;
    }
    if (pragma_hint_ >= map_.size()) pragma_hint_ = 0;
    if (map_[pragma_hint_].range.start > offset) {
      const auto it = std::upper_bound(map_.begin(), map_.end(), offset,
                                       [](std::size_t o, const perl::PragmaEntry& e) { return o < e.range.start; });
      if (it == map_.begin()) {
        pragma_hint_ = 0;
        state_ = nullptr;
        return;
      }
      pragma_hint_ = static_cast<std::size_t>(it - map_.begin()) - 1;
    } else {
      while (pragma_hint_ + 1 < map_.size() && map_[pragma_hint_ + 1].range.start <= offset) ++pragma_hint_;
    }
    state_ = map_[pragma_hint_].range.start <= offset ? &map_[pragma_hint_].state : nullptr;
  }
  bool strict_vars() const { return state_ && state_->strict_vars; }
  bool strict_subs() const { return state_ && state_->strict_subs; }

  // The 1-based line of `offset` (LF ends a line). Counted from the last
  // offset asked for, so a run that reports near one place reads only the
  // bytes up to it; past twice the text's length of counting (issues far
  // apart, in no order), a table of every line start is made instead.
  std::size_t line_of(std::size_t offset) {
    offset = std::min(offset, source_.size());
    if (lines_built_) {
      const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
      return static_cast<std::size_t>(it - line_starts_.begin());
    }
    const std::size_t distance = offset > line_cursor_ ? offset - line_cursor_ : line_cursor_ - offset;
    lines_counted_ += distance;
    if (lines_counted_ > 2 * source_.size() + 64) {
      lines_built_ = true;
      line_starts_.reserve(source_.size() / 40 + 1);
      line_starts_.push_back(0);
      for (std::size_t i = 0; i < source_.size(); ++i)
        if (source_[i] == '\n') line_starts_.push_back(i + 1);
      return line_of(offset);
    }
    if (offset >= line_cursor_) line_at_cursor_ += count_line_feeds(source_.substr(line_cursor_, distance));
    else line_at_cursor_ -= count_line_feeds(source_.substr(offset, distance));
    line_cursor_ = offset;
    return line_at_cursor_;
  }

  // The first issue of a run counts the lines up to it from the file's
  // start: sixteen bytes a step where SSE2 is there.
  static std::size_t count_line_feeds(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    while (i + 16 <= text.size()) {
      // Each byte lane counts its line feeds (as -1s taken away) for at
      // most 255 steps before the lanes are summed.
      const std::size_t steps = std::min<std::size_t>((text.size() - i) / 16, 255);
      __m128i lanes = _mm_setzero_si128();
      for (std::size_t s = 0; s < steps; ++s, i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, line_feed));
      }
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t ones = 0x0101010101010101ULL;
      for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, 8);
        // One in the low bit of each line feed's byte, summed into the top byte.
        count += static_cast<std::size_t>((((base::zero_bytes(v ^ (ones * '\n')) >> 7) * ones) >> 56));
      }
    }
    for (; i < text.size(); ++i) count += text[i] == '\n';
    return count;
  }

  void push_issue(ScopeIssueKind kind, std::string name, base::ByteSpan range) {
    ScopeIssue issue{.kind = kind, .variable_name = std::move(name), .line = line_of(range.start), .range = range,
                     .message = {}};
    issue.message = format_scope_message(kind, issue.variable_name);
    issues_.push_back(std::move(issue));
  }

  std::string qualified(std::string_view name) const {
    std::string out = current_package_;
    out.append("::").append(name);
    return out;
  }

  // ---- package-aware scope operations

  std::optional<ScopeIssueKind> declare_in_context(AnalysisScope& scope, std::string_view sigil, std::string_view name,
                                                   std::size_t offset, bool is_our, bool initialized,
                                                   bool imported = false) {
    if (is_our && !name.empty() && !has_package_separator(name)) {
      const auto answer = scope.declare_variable_parts(sigil, qualified(name), offset, true, true, imported);
      // `our` also makes a lexical alias, visible after a package switch.
      auto& map = scope.variables[scope::sigil_class(sigil)];
      if (map && !map->contains(name))
        map->emplace(std::string(name), scope::Variable{.declaration_offset = offset, .is_used = true,
                                                        .is_initialized = true, .is_our = true,
                                                        .is_imported = imported});
      return answer;
    }
    return scope.declare_variable_parts(sigil, name, offset, is_our, initialized);
  }

  // The variable a use finds, plain or qualified with the current package.
  std::pair<scope::Variable*, const AnalysisScope*> find_in_context(AnalysisScope& scope, std::string_view sigil, std::string_view name) {
    auto found = scope.find(sigil, name);
    if (!found.first && !name.empty() && !has_package_separator(name)) found = scope.find(sigil, qualified(name));
    return found;
  }

  bool initialize_and_use_in_context(AnalysisScope& scope, std::string_view sigil, std::string_view name) {
    auto [variable, owner] = find_in_context(scope, sigil, name);
    if (!variable) return false;
    variable->is_used = true;
    variable->is_initialized = true;
    return true;
  }

  // ---- the walk

  void analyze(const Node& node, AnalysisScope& scope) {
    if (depth_ >= kMaxScopeDepth) return;
    ++depth_;
    query_state(node.location.start);
    dispatch(node, scope);
    --depth_;
  }

  // The part of a loop that runs again: walked once with its issues
  // dropped, so that what it assigns counts as initialised at its reads (a
  // value assigned in one iteration is there in the next), then for real.
  // The first walk declares into a scope of its own, thrown away after it;
  // loops inside it are walked once, so nesting costs no more than twice.
  template <class Walk>
  void repeated(AnalysisScope& scope, Walk&& walk) {
    if (repeat_walks_ == 0) {
      const std::size_t kept = issues_.size();
      ++repeat_walks_;
      {
        AnalysisScope first(&scope, scope.subroutine_depth);
        walk(first);
      }
      --repeat_walks_;
      issues_.erase(issues_.begin() + static_cast<std::ptrdiff_t>(kept), issues_.end());
    }
    walk(scope);
  }

  void analyze_children(const Node& node, AnalysisScope& scope) {
    ancestors_.push_back(&node);
    node.for_each_child([&](const Node& child) { analyze(child, scope); });
    ancestors_.pop_back();
  }

  void close(AnalysisScope& scope) { collect_unused_variables(scope); }

  // A loop with a scope of its own: a `my` in its head belongs to the loop.
  template <class Walk>
  void in_loop_scope(const Node& node, AnalysisScope& scope, Walk&& walk) {
    AnalysisScope loop(&scope, scope.subroutine_depth);
    ancestors_.push_back(&node);
    walk(loop);
    ancestors_.pop_back();
    close(loop);
  }

  // The body of a loop and its `continue` block, run on every iteration.
  template <class Loop>
  void analyze_iteration(const Loop& loop, AnalysisScope& scope) {
    analyze(*loop.body, scope);
    if (loop.continue_block) analyze(*loop.continue_block, scope);
  }

  // A variable the statement assigns and never reads (a loop variable, a
  // tied one): declared before it counts as initialised, or an existing
  // variable initialised before it is looked at.
  void analyze_bound_variable(const Node& variable, AnalysisScope& scope) {
    if (variable.kind.is<VariableDeclaration>()) {
      analyze(variable, scope);
      mark_initialized(variable, nullptr, scope);
    } else {
      mark_initialized(variable, nullptr, scope);
      analyze(variable, scope);
    }
  }

  static bool holds_match(const Node& root) {
    return !parser::walk(root, [](const Node& n) {
      if (n.kind.is<Match>() || n.kind.is<Substitution>() || n.kind.is<Regex>()) return parser::Walk::Stop;
      const auto* b = n.kind.get_if<Binary>();
      return b && (b->op == "=~" || b->op == "!~") ? parser::Walk::Stop : parser::Walk::Continue;
    });
  }

  void dispatch(const Node& node, AnalysisScope& scope) {
    node.kind.visit([&](const auto& k) {
      using K = std::decay_t<decltype(k)>;
      if constexpr (std::is_same_v<K, VariableDeclaration>) {
        declaration(node, k, scope);
      } else if constexpr (std::is_same_v<K, VariableListDeclaration>) {
        list_declaration(k, scope);
      } else if constexpr (std::is_same_v<K, parser::kinds::Variable>) {
        variable_use(node, k, scope);
      } else if constexpr (std::is_same_v<K, Assignment>) {
        analyze(*k.rhs, scope);
        assign_target(*k.lhs, scope);
      } else if constexpr (std::is_same_v<K, Binary>) {
        ancestors_.push_back(&node);
        // `$s =~ $re` matches as `$s =~ /.../` does.
        if (k.op == "=~" || k.op == "!~") scope.has_regex_match = true;
        if (k.op == "//" || k.op == "//=") {
          ++quiet_reads_;
          analyze(*k.left, scope);
          --quiet_reads_;
        } else if (k.op == "->{}" || k.op == "->[]" || k.op == "->@{}" || k.op == "->%{}" || k.op == "->@[]" ||
                   k.op == "->%[]") {
          dereferenced(*k.left, scope);
        } else {
          analyze(*k.left, scope);
        }
        analyze(*k.right, scope);
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, Unary>) {
        unary(node, k, scope);
      } else if constexpr (std::is_same_v<K, Readline>) {
        if (k.filehandle) hidden_use(*k.filehandle, node.location, scope, /*report=*/true);
      } else if constexpr (std::is_same_v<K, Typeglob>) {
        // A glob is exempt from strict vars: it only marks a lexical used.
        // `*{"${pkg}::$name"}` keeps its braces' code as text.
        if (k.name.starts_with('{')) mark_code_text_used(k.name, scope);
        else hidden_use(k.name, node.location, scope, /*report=*/false);
      } else if constexpr (std::is_same_v<K, String>) {
        const std::string_view v = k.value;
        if (k.interpolated || v.starts_with('"') || v.starts_with('`') || v.starts_with("qq") || v.starts_with("qx")) {
          // The value is the literal's own text when it spans the node:
          // a report then points at the name inside it.
          const bool raw = v.size() == node.location.end - node.location.start;
          interpolate(v, scope, InterpolationReport{node.location, raw});
        }
      } else if constexpr (std::is_same_v<K, Heredoc>) {
        if (k.interpolated) interpolate(k.content, scope, InterpolationReport{node.location, false});
      } else if constexpr (std::is_same_v<K, Block>) {
        block(node, k.statements, scope, scope.subroutine_depth);
      } else if constexpr (std::is_same_v<K, Try>) {
        try_node(node, k, scope);
      } else if constexpr (std::is_same_v<K, Tie>) {
        ancestors_.push_back(&node);
        analyze(*k.package, scope);
        for (const Node& arg : k.args) analyze(arg, scope);
        analyze_bound_variable(*k.variable, scope);
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, For>) {
        in_loop_scope(node, scope, [&](AnalysisScope& loop) {
          if (k.init) analyze(*k.init, loop);
          repeated(loop, [&](AnalysisScope& pass) {
            for (const auto* part : {&k.condition, &k.update})
              if (*part) analyze(**part, pass);
            analyze_iteration(k, pass);
          });
        });
      } else if constexpr (std::is_same_v<K, Foreach>) {
        in_loop_scope(node, scope, [&](AnalysisScope& loop) {
          // The loop variable is assigned, never read: `foreach $x (...)`
          // with an earlier `my $x;` reads nothing undefined.
          analyze_bound_variable(*k.variable, loop);
          analyze(*k.list, loop);
          repeated(loop, [&](AnalysisScope& pass) { analyze_iteration(k, pass); });
        });
      } else if constexpr (std::is_same_v<K, While>) {
        // A `my` in the condition belongs to the loop, continue block included.
        in_loop_scope(node, scope, [&](AnalysisScope& loop) {
          repeated(loop, [&](AnalysisScope& pass) {
            analyze(*k.condition, pass);
            analyze_iteration(k, pass);
          });
        });
      } else if constexpr (std::is_same_v<K, If>) {
        // A `my` in a condition belongs to the whole statement: every
        // branch and every later `elsif` condition sees it, the code after
        // the statement does not.
        AnalysisScope statement(&scope, scope.subroutine_depth);
        analyze_children(node, statement);
        close(statement);
        // A match in a condition sets the capture variables for the code
        // after the statement too (`return unless ...` style guards).
        if (statement.has_regex_match) scope.has_regex_match = true;
      } else if constexpr (std::is_same_v<K, StatementModifier>) {
        // The condition (or list) is evaluated before the statement, but a
        // declaration in the statement is in scope in the condition.
        const Node* statement = k.statement.get();
        if (const auto* e = statement->kind.template get_if<ExpressionStatement>()) statement = e->expression.get();
        const bool declares = statement->kind.template is<VariableDeclaration>() ||
                              statement->kind.template is<VariableListDeclaration>();
        const bool list_loop = k.modifier == "for" || k.modifier == "foreach";
        const bool loop = list_loop || k.modifier == "while" || k.modifier == "until";
        ancestors_.push_back(&node);
        if (declares) {
          // `my $v = $1 if $s =~ /(.)/`: the match runs first.
          if (holds_match(*k.condition)) scope.has_regex_match = true;
          analyze(*k.statement, scope);
          analyze(*k.condition, scope);
        } else if (list_loop) {
          analyze(*k.condition, scope);
          repeated(scope, [&](AnalysisScope& pass) { analyze(*k.statement, pass); });
        } else if (loop) {
          // `do { ... } while` runs its block before the first test.
          repeated(scope, [&](AnalysisScope& pass) {
            if (statement->kind.template is<Do>()) {
              analyze(*k.statement, pass);
              analyze(*k.condition, pass);
            } else {
              analyze(*k.condition, pass);
              analyze(*k.statement, pass);
            }
          });
        } else {
          analyze(*k.condition, scope);
          analyze(*k.statement, scope);
        }
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, Subroutine>) {
        handle_subroutine(node, k.signature.get(), *k.body, scope, /*is_method=*/false);
      } else if constexpr (std::is_same_v<K, Method>) {
        handle_subroutine(node, k.signature.get(), *k.body, scope, /*is_method=*/true);
      } else if constexpr (std::is_same_v<K, MethodCall>) {
        ancestors_.push_back(&node);
        analyze(*k.object, scope);
        method_name_use(node, k.method, scope);
        // Arguments are aliases the method may assign, as with subs.
        for (const Node& arg : k.args) {
          const bool output = names_variable(arg);
          if (output) mark_output_argument(arg, scope, /*before=*/true);
          analyze(arg, scope);
          if (output) mark_output_argument(arg, scope, /*before=*/false);
        }
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, FunctionCall>) {
        function_call(node, k, scope);
      } else if constexpr (std::is_same_v<K, Regex>) {
        scope.has_regex_match = true;
        interpolate(k.pattern, scope);
      } else if constexpr (std::is_same_v<K, Match>) {
        scope.has_regex_match = true;
        interpolate(k.pattern, scope);
        ancestors_.push_back(&node);
        analyze(*k.expr, scope);
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, Substitution>) {
        scope.has_regex_match = true;
        interpolate(k.pattern, scope);
        interpolate(k.replacement, scope);
        ancestors_.push_back(&node);
        analyze(*k.expr, scope);
        ancestors_.pop_back();
      } else if constexpr (std::is_same_v<K, Package>) {
        if (k.block) {
          std::string saved = std::exchange(current_package_, k.name);
          AnalysisScope inner(&scope, scope.subroutine_depth);
          ancestors_.push_back(&node);
          analyze(*k.block, inner);
          ancestors_.pop_back();
          close(inner);
          current_package_ = std::move(saved);
        } else {
          current_package_ = k.name;
        }
      } else if constexpr (std::is_same_v<K, Class>) {
        std::string saved = std::exchange(current_package_, k.name);
        analyze_children(node, scope);
        current_package_ = std::move(saved);
      } else if constexpr (std::is_same_v<K, Use>) {
        use_statement(node, k, scope);
      } else if constexpr (std::is_same_v<K, PhaseBlock>) {
        // An END block runs after everything else, like a sub called last.
        AnalysisScope inner(&scope, scope.subroutine_depth + (k.phase == "END" ? 1 : 0));
        ancestors_.push_back(&node);
        analyze(*k.block, inner);
        ancestors_.pop_back();
        close(inner);
      } else if constexpr (std::is_same_v<K, Identifier>) {
        bareword(node, k.name);
      } else {
        analyze_children(node, scope);
      }
    });
  }

  void block(const Node& node, const std::vector<Node>& statements, AnalysisScope& scope, unsigned subroutine_depth) {
    AnalysisScope inner(&scope, subroutine_depth);
    // `package NAME;` inside a block ends with the block.
    std::string saved = current_package_;
    ancestors_.push_back(&node);
    for (const Node& statement : statements) analyze(statement, inner);
    ancestors_.pop_back();
    current_package_ = std::move(saved);
    close(inner);
  }

  void report_declaration(std::optional<ScopeIssueKind> answer, bool is_our, std::string name, base::ByteSpan span) {
    if (!answer) return;
    if (*answer == ScopeIssueKind::VariableRedeclaration && is_our) return;
    push_issue(*answer, std::move(name), span);
  }

  // The `Variable` node the name was extracted from, for its span.
  static const Node* variable_node(const Node& node) {
    const Node* current = &node;
    for (unsigned guard = 0; current && guard < kMaxScopeDepth; ++guard) {
      if (current->kind.is<parser::kinds::Variable>()) return current;
      if (const auto* b = current->kind.get_if<Binary>()) current = b->left.get();
      else if (const auto* a = current->kind.get_if<ArrayLiteral>()) current = a->elements.size() == 1 ? &a->elements[0] : nullptr;
      else {
        const Node* first = nullptr;
        current->for_each_child([&](const Node& c) {
          if (!first) first = &c;
        });
        current = first;
      }
    }
    return nullptr;
  }

  void declare_item(const Node& item, std::string_view declarator, bool initialized, AnalysisScope& scope) {
    const ExtractedName extracted = ScopeAnalyzer::extract_variable_name(item);
    if (!extracted.found()) return;
    const bool is_our = declarator == "our";
    const std::string sigil = extracted.sigil.value_or("");
    // Arrays and hashes start empty, never undefined; fields get their values
    // from the constructor.
    const bool field = declarator == "field";
    if (sigil == "@" || sigil == "%" || declarator == "state" || field) initialized = true;
    const Node* var = variable_node(item);
    const base::ByteSpan span = var ? var->location : item.location;
    const auto answer = declare_in_context(scope, sigil, extracted.name, span.start, is_our, initialized);
    if (field) initialize_and_use_in_context(scope, sigil, extracted.name);
    report_declaration(answer, is_our, extracted.as_string(), span);
  }

  void declaration(const Node& node, const VariableDeclaration& k, AnalysisScope& scope) {
    const auto [declared, initializer] = k.declared_and_initializer();
    if (k.declarator == "our" && declared) {
      // `our $X = defined $X ? ...`: the package variable is the same one on
      // both sides, so it is in scope in its own initializer.
      declare_item(*declared, k.declarator, initializer != nullptr, scope);
      if (initializer) analyze(*initializer, scope);
      return;
    }
    // `my $x .= f()` arrives as a declaration whose initializer assigns to
    // the declared variable itself: declared first, then updated.
    if (const auto* a = initializer ? initializer->kind.get_if<Assignment>() : nullptr;
        declared && a && a->lhs->location == declared->location && k.declarator != "local") {
      declare_item(*declared, k.declarator, true, scope);
      analyze(*a->rhs, scope);
      return;
    }
    if (initializer) analyze(*initializer, scope);
    if (!declared) return;
    if (k.declarator == "local") {
      // `local` gives a global (or an element) a temporary value; it declares
      // nothing, so the target is an assignment target.
      assign_target(*declared, scope);
      return;
    }
    declare_item(*declared, k.declarator, initializer != nullptr, scope);
    (void)node;
  }

  void list_declaration(const VariableListDeclaration& k, AnalysisScope& scope) {
    if (k.initializer) analyze(*k.initializer, scope);
    if (k.declarator == "local") {
      for (const Node& item : k.variables) assign_target(item, scope);
      return;
    }
    for (const Node& item : k.variables) declare_item(item, k.declarator, k.initializer != nullptr, scope);
  }

  // An assigned variable: initialised and used; any other target is
  // initialised through the variables it holds, then analysed.
  void assign_target(const Node& lhs, AnalysisScope& scope) {
    // Only `local $1` (or `local ($1, $2)`) can target capture variables,
    // and it reads nothing.
    const auto capture = [](const Node& n) {
      const auto* v = n.kind.get_if<parser::kinds::Variable>();
      return v && v->sigil == "$" && !v->name.empty() && v->name != "0" &&
             std::all_of(v->name.begin(), v->name.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (capture(lhs)) return;
    if (const auto* list = lhs.kind.get_if<ArrayLiteral>();
        list && !list->elements.empty() && std::all_of(list->elements.begin(), list->elements.end(), capture))
      return;
    if (const auto* v = lhs.kind.get_if<parser::kinds::Variable>();
        v && !has_package_separator(v->name) && !is_builtin_global(v->sigil, v->name) &&
        initialize_and_use_in_context(scope, v->sigil, v->name))
      return;
    mark_initialized(lhs, nullptr, scope);
    analyze(lhs, scope);
    // Declarations inside the target exist only now: `(my $p, $f) = caller`.
    mark_initialized(lhs, nullptr, scope);
  }

  // The scalar a dereference goes through: perl autovivifies an undefined
  // one (`push @{$r->{k}}, 1`, `$r->[0] = 1`, even a read of `$r->{k}`) or
  // dies, never warns that it is uninitialised; afterwards it may hold a
  // reference.
  void dereferenced(const Node& base, AnalysisScope& scope) {
    const auto* v = base.kind.get_if<parser::kinds::Variable>();
    if (!v || v->sigil != "$") {
      analyze(base, scope);
      return;
    }
    ++quiet_reads_;
    analyze(base, scope);
    --quiet_reads_;
    mark_initialized(base, nullptr, scope);
  }

  void unary(const Node& node, const Unary& k, AnalysisScope& scope) {
    const Node& operand = *k.operand;
    if (k.op == "-" && operand.kind.is<Identifier>()) return; // `-flag => 1`
    if (k.op == "++" || k.op == "--") {
      ancestors_.push_back(&node);
      assign_target(operand, scope);
      ancestors_.pop_back();
      return;
    }
    ancestors_.push_back(&node);
    if (k.op == "@{}" || k.op == "%{}" || k.op == "${}" || k.op == "$#{}" || k.op == "->$*" || k.op == "->@*" ||
        k.op == "->%*" || k.op == "->$#*") {
      dereferenced(operand, scope);
    } else if (k.op == "\\") {
      // A reference lets the callee fill the variable (`GetOptions(... \$x)`).
      mark_initialized(operand, nullptr, scope);
      ++quiet_reads_;
      analyze(operand, scope);
      --quiet_reads_;
      // `\my $buf`: the declaration exists only now.
      mark_initialized(operand, nullptr, scope);
    } else {
      analyze(operand, scope);
    }
    ancestors_.pop_back();
  }

  // ---- lookups of a variable node

  // The sigil and name a `Variable` node is looked up under, given its
  // parent; nothing for a name that is no lexical's (`$#` alone).
  std::optional<Lookup> lookup_of(const Node& node, const parser::kinds::Variable& v, const Node* parent) const {
    std::string_view s = v.sigil;
    std::string_view n = v.name;
    // `${name}` is `$name`.
    if (n.size() > 2 && n.front() == '{' && n.back() == '}' && is_identifier(n.substr(1, n.size() - 2)))
      n = n.substr(1, n.size() - 2);
    // `&$code`, `*$glob`: the scalar holding the reference.
    if (s != "$" && s != "@" && s != "%" && n.size() > 1 && n.front() == '$') return Lookup{"$", n.substr(1)};
    if (s.size() != 1 || (s != "$" && s != "@" && s != "%")) return Lookup{s, n};
    if (s == "$" && n.size() > 1 && n.front() == '#') {
      // `$#list` is the last index of `@list`; `$#{$r}` and `$#$r` of `@$r`.
      n.remove_prefix(1);
      if (n.size() >= 2 && n.front() == '{' && n.back() == '}') n = n.substr(1, n.size() - 2);
      if (n.size() > 1 && n.front() == '$') return Lookup{"$", n.substr(1)};
      return Lookup{"@", n};
    }
    const std::size_t start = node.location.start;
    const std::size_t end = std::min(node.location.end, source_.size());
    if (start < end) {
      const std::string_view text = source_.substr(start, end - start);
      const bool deref = (text.size() >= 2 && (text.starts_with("@$") || text.starts_with("%$") || text.starts_with("$$"))) ||
                         (text.size() >= 3 && (text.starts_with("@{$") || text.starts_with("%{$") || text.starts_with("${$")));
      if (deref) {
        std::string_view inner = n;
        if (inner.size() > 1 && inner.front() == '{' && inner.back() == '}') inner = inner.substr(1, inner.size() - 2);
        while (!inner.empty() && inner.front() == '$') inner.remove_prefix(1);
        return Lookup{"$", inner};
      }
    }
    if (n.size() > 1 && n.front() == '$') {
      while (n.size() > 1 && n.front() == '$') n.remove_prefix(1);
      return Lookup{"$", n};
    }
    if (!parent) return Lookup{s, n};
    if (const auto* ic = parent->kind.get_if<IndirectCall>(); ic && s == "$" && ic->object.get() == &node && !ic->args.empty() &&
        ic->method != "print" && ic->method != "printf" && ic->method != "say" && ic->method != "exec" &&
        ic->method != "system") {
      // `xclose $handles[0]` read as a call with `[0]`, `undef $h{k}[1]` as
      // one with `{k}[1]`: the subscript nearest the name says which
      // container it is. `import $package ()` is a call with an empty list.
      const Node* first = &ic->args.front();
      for (unsigned guard = 0; guard < kMaxScopeDepth; ++guard) {
        const auto* sub = first->kind.get_if<Binary>();
        if (!sub || (sub->op != "[]" && sub->op != "{}") || !sub->left) break;
        first = sub->left.get();
      }
      const std::size_t at = first->location.start;
      if (first->kind.is<ArrayLiteral>() && at < source_.size() && source_[at] == '[') return Lookup{"@", n};
      if (first->kind.is<Block>()) return Lookup{"%", n};
    }
    if (const auto* b = parent->kind.get_if<Binary>(); b && b->left.get() == &node) {
      // `*$glob{CODE}` reads a slot of the glob `$glob` holds.
      if (s == "$" && ancestors_.size() >= 2 && ancestors_.back() == parent)
        if (const auto* u = ancestors_[ancestors_.size() - 2]->kind.get_if<Unary>(); u && u->op == "*" && u->operand.get() == parent)
          return Lookup{"$", n};
      if (s == "$") {
        if (b->op == "->[]" || b->op == "->{}") return Lookup{"$", n};
        if (b->op == "[]") return Lookup{"@", n};
        if (b->op == "{}") return is_dynamic_method(*parent, *b) ? Lookup{"$", n} : Lookup{"%", n};
      } else if (s == "@" || s == "%") {
        if (b->op == "{}") return Lookup{"%", n};
        if (b->op == "[]") return Lookup{"@", n};
      }
    }
    return Lookup{s, n};
  }

  bool is_dynamic_method(const Node& subscript, const Binary& b) const {
    // `$obj->${\ EXPR }(...)` arrives as a subscript of `$obj`; an element
    // `$h{k}` never has an arrow between the name and its brace.
    if (const std::size_t left_end = b.left->location.end; left_end < source_.size()) {
      std::string_view rest = source_.substr(left_end, 16);
      while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
      if (rest.starts_with("->")) return true;
    }
    if (const auto* u = b.right->kind.get_if<Unary>();
        u && u->op == "\\" && (u->operand->kind.is<String>() || u->operand->kind.is<Identifier>()))
      return true;
    const std::size_t start = subscript.location.start, end = subscript.location.end;
    if (start <= end && end <= source_.size()) {
      const std::string_view text = source_.substr(start, end - start);
      std::string_view after = source_.substr(end);
      while (!after.empty() && is_space(after.front())) after.remove_prefix(1);
      if (text.find("->${") != std::string_view::npos && after.starts_with("()")) return true;
    }
    return false;
  }

  bool is_known_global(std::string_view sigil, std::string_view name) const {
    return is_builtin_global(sigil, name) || (facts_.english && is_english_variable(sigil, name));
  }

  void variable_use(const Node& node, const parser::kinds::Variable& v, AnalysisScope& scope) {
    const std::string_view s = v.sigil;
    const std::string_view n = v.name;
    if (s == "$" && !n.empty() && n != "0" && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      if (!scope.sees_regex_match()) push_issue(ScopeIssueKind::CaptureWithoutMatch, std::string(s) + std::string(n), node.location);
      return;
    }
    // sort's `$a` and `$b` are scalars only: `$b[0]` reads `@b`, whose
    // container is looked up below like any other.
    const bool sort_variable = s == "$" && (n == "a" || n == "b");
    if (is_known_global(s, n) && !sort_variable && !scope.has_variable_parts(s, n)) return;
    if (has_package_separator(n)) return;
    const Node* parent = ancestors_.empty() ? nullptr : ancestors_.back();
    const auto lookup = lookup_of(node, v, parent);
    if (!lookup || lookup->name.empty()) return;
    if (has_package_separator(lookup->name)) return;
    if (is_known_global(lookup->sigil, lookup->name) && !scope.has_variable_parts(lookup->sigil, lookup->name)) return;
    resolve_use(scope, lookup->sigil, lookup->name, std::string(s) + std::string(n), node.location, true);
  }

  void resolve_use(AnalysisScope& scope, std::string_view sigil, std::string_view name, std::string written,
                   base::ByteSpan span, bool report) {
    if (is_known_global(sigil, name) && !scope.has_variable_parts(sigil, name)) return;
    auto [variable, owner] = find_in_context(scope, sigil, name);
    if (variable) {
      variable->is_used = true;
      // A read inside a subroutine body runs when the body is called, later
      // than the statements around it.
      if (!variable->is_initialized && report && quiet_reads_ == 0 && owner->subroutine_depth == scope.subroutine_depth)
        push_issue(ScopeIssueKind::UninitializedVariable, std::move(written), span);
      return;
    }
    if (report && strict_vars() && !may_be_imported(sigil, name))
      push_issue(ScopeIssueKind::UndeclaredVariable, std::move(written), span);
  }

  // A variable a loaded module may have exported: one it is known to export,
  // or, where a module brings its default imports or a tag this analyzer
  // cannot expand, a name shaped like an export (`$DB_BTREE`, `$CRLF`,
  // `$GZIP_OS_Names`: upper case up to the first underscore).
  bool may_be_imported(std::string_view sigil, std::string_view name) const {
    std::string key(sigil);
    key.append(name);
    if (facts_.imported_variables.contains(key)) return true;
    if (!facts_.default_imports && !facts_.unknown_tag_imports) return false;
    const std::string_view head = name.substr(0, name.find('_'));
    return head.size() >= 2 && head.front() >= 'A' && head.front() <= 'Z' &&
           std::all_of(head.begin(), head.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  }

  // A variable named by text (a readline handle, a glob).
  void hidden_use(std::string_view text, base::ByteSpan span, AnalysisScope& scope, bool report) {
    if (text.size() < 2 || !is_sigil(text.front())) return;
    const std::string_view sigil = text.substr(0, 1), name = text.substr(1);
    if (has_package_separator(name)) return;
    if (is_known_global(sigil, name) && !scope.has_variable_parts(sigil, name)) return;
    resolve_use(scope, sigil, name, std::string(text), span, report);
  }

  void method_name_use(const Node& node, std::string_view method, AnalysisScope& scope) {
    // `$obj->$$ref(...)`: the method is named by what `$ref` points to, so
    // the variable read is `$ref`.
    while (method.size() > 2 && method[0] == '$' && method[1] == '$') method.remove_prefix(1);
    if (auto name = ScopeAnalyzer::extract_name_like_variable(method)) {
      resolve_use(scope, *name->sigil, name->name, name->as_string(), node.location, true);
      return;
    }
    if (method.size() > 3 && method.starts_with("${") && method.ends_with('}')) {
      std::string_view inner = method.substr(2, method.size() - 3);
      while (!inner.empty() && is_space(inner.front())) inner.remove_prefix(1);
      while (!inner.empty() && is_space(inner.back())) inner.remove_suffix(1);
      const bool word = !inner.empty() && is_word_start(inner.front()) &&
                        std::all_of(inner.begin(), inner.end(), [](char c) { return is_word(c); });
      if (word) resolve_use(scope, "$", inner, "$" + std::string(inner), node.location, true);
      // `${\ $name }`, `${ $ref }`: the braces hold code, kept as text.
      else mark_code_text_used(inner, scope);
    }
  }

  // Marks the variables written in a piece of code kept as text (a method
  // name's `${ ... }`) used. Nothing is reported: the text is not parsed,
  // so a name in a quoted string could be taken for a variable.
  void mark_code_text_used(std::string_view text, AnalysisScope& scope) {
    std::size_t i = 0;
    // Where the last name read ended: `"$n$k"` reads both.
    std::size_t after_name = std::string_view::npos;
    while (i < text.size()) {
      const char c = text[i];
      if ((c != '$' && c != '@' && c != '%') || (i > 0 && is_word(text[i - 1]) && i != after_name)) {
        ++i;
        continue;
      }
      std::size_t start = i + 1;
      while (start < text.size() && text[start] == '$') ++start; // `$$ref`
      const bool braced = start < text.size() && text[start] == '{';
      if (braced) ++start;
      std::size_t end = start;
      if (end < text.size() && is_word_start(text[end]))
        while (end < text.size() && is_word(text[end])) ++end;
      if (end == start || (end < text.size() && text[end] == ':')) {
        i = std::max(end, i + 1);
        continue;
      }
      const std::string_view name = text.substr(start, end - start);
      std::string_view sigil = start > i + 1 && text[i + 1] == '$' ? "$" : text.substr(i, 1);
      const std::size_t after = braced ? end + 1 : end;
      // An element names its container: `$h{a}` reads %h, `$a[0]` @a.
      if (sigil == "$" && start == i + 1 && after < text.size()) {
        if (text[after] == '[') sigil = "@";
        else if (text[after] == '{') sigil = "%";
      }
      auto [variable, owner] = find_in_context(scope, sigil, name);
      if (!variable && sigil != "$") std::tie(variable, owner) = find_in_context(scope, "$", name);
      if (variable) variable->is_used = true;
      i = after_name = after;
    }
  }

  // Where a string's undeclared names are reported: perl rejects them under
  // strict vars as it does in code. Patterns report nothing.
  struct InterpolationReport {
    base::ByteSpan node;
    bool raw = false; // the text is the node's own: offsets map into it
  };

  // Names interpolated in a string, heredoc or pattern are marked used.
  void interpolate(std::string_view text, AnalysisScope& scope, std::optional<InterpolationReport> report = std::nullopt) {
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c != '$' && c != '@') {
        ++i;
        continue;
      }
      std::size_t backslashes = 0;
      for (std::size_t j = i; j > 0 && text[j - 1] == '\\'; --j) ++backslashes;
      if (backslashes % 2 == 1) {
        ++i;
        continue;
      }
      if (i + 1 >= text.size()) break;
      const bool braced = text[i + 1] == '{';
      const std::size_t start = i + (braced ? 2 : 1);
      std::size_t end = start;
      // Perl's name runs over words and `::` pairs: `"$src:g"` reads `$src`,
      // `"$src::"` the package variable `$src::`.
      if (end < text.size() && is_word_start(text[end])) {
        while (end < text.size()) {
          if (is_word(text[end])) ++end;
          else if (text[end] == ':' && end + 1 < text.size() && text[end + 1] == ':') end += 2;
          else break;
        }
      }
      if (end == start || (braced && (end >= text.size() || text[end] != '}'))) {
        i += 1;
        continue;
      }
      const std::string_view name = text.substr(start, end - start);
      const std::size_t after = braced ? end + 1 : end;
      if (!has_package_separator(name) && !name.empty()) {
        std::string_view sigil = c == '$' ? "$" : "@";
        // `"$$r[0]"`, `"@$r"`, `"${$r}{k}"`: the scalar holding a reference.
        const auto is_sigil_byte = [](char b) { return b == '$' || b == '@' || b == '%'; };
        const bool deref = i > 0 && (is_sigil_byte(text[i - 1]) || (text[i - 1] == '{' && i > 1 && is_sigil_byte(text[i - 2])));
        if (deref) sigil = "$";
        // An element names its container: "$h{a}" reads %h, "$a[0]" @a.
        else if (after < text.size() && !braced && c == '$') {
          if (text[after] == '[') sigil = "@";
          else if (text[after] == '{') sigil = "%";
        } else if (after < text.size() && !braced && c == '@' && text[after] == '{') {
          sigil = "%";
        }
        auto [variable, owner] = find_in_context(scope, sigil, name);
        // Outside a pattern a subscript always follows the name: "$x[0]"
        // reads @x even where only $x is declared.
        const bool found = variable != nullptr;
        if (!variable && sigil != "$" && c == '$') std::tie(variable, owner) = find_in_context(scope, "$", name);
        if (variable) variable->is_used = true;
        // `"$name's"` reads the package variable `$name::s`, and a name
        // running on into a non-ASCII letter is longer than read here:
        // neither is reported.
        const bool cut = after < text.size() &&
                         (static_cast<unsigned char>(text[after]) >= 0x80 ||
                          (!braced && text[after] == '\'' && after + 1 < text.size() && is_word_start(text[after + 1])));
        if (!found && report && !cut) {
          const base::ByteSpan span = report->raw ? base::ByteSpan{report->node.start + i, report->node.start + after}
                                                  : report->node;
          std::string written(1, c);
          written.append(name);
          resolve_use(scope, sigil, name, std::move(written), span, true);
        }
      }
      i = after;
    }
  }

  // ---- calls

  void function_call(const Node& node, const FunctionCall& k, AnalysisScope& scope) {
    if (auto name = ScopeAnalyzer::extract_name_like_variable(k.name)) {
      resolve_use(scope, *name->sigil, name->name, name->as_string(), node.location, true);
    } else if (is_topic_defaulting_builtin(k.name)) {
      if (is_topic_modifying_builtin(k.name)) scope.initialize_and_use_variable_parts("$", "_");
      else scope.use_variable_parts("$", "_");
    }
    const bool quiet = k.name == "defined";
    const std::string_view called = std::string_view(k.name).starts_with("CORE::") ? std::string_view(k.name).substr(6) : k.name;
    const bool user_sub = !is_builtin_bareword(called);
    ancestors_.push_back(&node);
    if (quiet) ++quiet_reads_;
    for (std::size_t i = 0; i < k.args.size(); ++i) {
      const Node& arg = k.args[i];
      // A bareword filehandle (`open(FH, ...)`, `close FH`).
      if (arg.kind.is<Identifier>() && takes_handle_argument(k.name, i)) continue;
      // A sub receives its arguments as aliases and may assign them
      // (`READ($fh, $buf, 1)`): passing a variable to one reads nothing yet.
      const bool output = is_output_builtin_arg(called, i) || (user_sub && names_variable(arg));
      if (output) mark_output_argument(arg, scope, /*before=*/true);
      if (const auto* b = arg.kind.get_if<Block>(); b && user_sub) {
        // `scope_guard { ... }`, `async { ... }`: a block given to a sub is
        // a code reference, run later if at all, like a sub body.
        query_state(arg.location.start);
        block(arg, b->statements, scope, scope.subroutine_depth + 1);
      } else {
        analyze(arg, scope);
      }
      if (output) mark_output_argument(arg, scope, /*before=*/false);
    }
    if (quiet) --quiet_reads_;
    ancestors_.pop_back();
  }

  // A plain variable or a declaration: what a callee can assign through its
  // argument list.
  static bool names_variable(const Node& arg) {
    const Node* node = &arg;
    if (const auto* w = node->kind.get_if<VariableWithAttributes>()) node = w->variable.get();
    return node && (node->kind.is<parser::kinds::Variable>() || node->kind.is<VariableDeclaration>() ||
                    node->kind.is<VariableListDeclaration>());
  }

  // A builtin fills this argument: a variable declared in it, or declared
  // earlier and passed here, holds a value afterwards.
  void mark_output_argument(const Node& arg, AnalysisScope& scope, bool before) {
    const Node* node = &arg;
    if (const auto* w = node->kind.get_if<VariableWithAttributes>()) node = w->variable.get();
    if (const auto* v = node->kind.get_if<parser::kinds::Variable>()) {
      if (before && !has_package_separator(v->name)) initialize_and_use_in_context(scope, v->sigil, v->name);
      return;
    }
    if (before) return;
    if (const auto* d = node->kind.get_if<VariableDeclaration>()) {
      const ExtractedName e = ScopeAnalyzer::extract_variable_name(*d->variable);
      if (e.sigil && !e.sigil->empty() && !e.name.empty() && !has_package_separator(e.name))
        initialize_and_use_in_context(scope, *e.sigil, e.name);
    } else if (const auto* l = node->kind.get_if<VariableListDeclaration>()) {
      for (const Node& item : l->variables) {
        const ExtractedName e = ScopeAnalyzer::extract_variable_name(item);
        if (e.sigil && !e.sigil->empty() && !e.name.empty() && !has_package_separator(e.name))
          initialize_and_use_in_context(scope, *e.sigil, e.name);
      }
    }
  }

  void handle_subroutine(const Node& node, const Node* signature, const Node& body, AnalysisScope& scope, bool is_method) {
    AnalysisScope sub(&scope, scope.subroutine_depth + 1);
    std::vector<std::pair<const Node*, ExtractedName>> params;
    if (is_method) {
      // Every method and ADJUST block has its invocant.
      sub.declare_variable_parts("$", "self", node.location.start, false, true);
      sub.initialize_and_use_variable_parts("$", "self");
    }
    if (signature) {
      if (const auto* sig = signature->kind.get_if<Signature>()) {
        NameSet seen;
        for (const Node& param : sig->parameters) {
          ExtractedName e = ScopeAnalyzer::extract_variable_name(param);
          // A bare sigil (`$`, `@`) is a placeholder: it names nothing.
          if (e.name.empty()) continue;
          const std::string display = e.as_string();
          const std::string sigil = e.sigil.value_or("");
          if (seen.contains(display)) push_issue(ScopeIssueKind::DuplicateParameter, display, param.location);
          else seen.insert(display);
          if (scope.has_variable_parts(sigil, e.name) ||
              (!has_package_separator(e.name) && scope.has_variable_parts(sigil, qualified(e.name))))
            push_issue(ScopeIssueKind::ParameterShadowsGlobal, display, param.location);
          sub.declare_variable_parts(sigil, e.name, param.location.start, false, true);
          params.emplace_back(&param, std::move(e));
          // Default values are expressions evaluated in the signature.
          if (const auto* opt = param.kind.get_if<OptionalParameter>()) analyze(*opt->default_value, sub);
        }
      }
    }
    ancestors_.push_back(&node);
    analyze(body, sub);
    ancestors_.pop_back();
    for (const auto& [param, e] : params) {
      if (e.name.starts_with('_')) continue;
      auto& map = sub.variables[scope::sigil_class(e.sigil.value_or(""))];
      if (!map) continue;
      const auto it = map->find(e.name);
      if (it == map->end() || it->second.is_used) continue;
      // Only the parameter that was declared reports.
      if (it->second.declaration_offset != param->location.start) continue;
      push_issue(ScopeIssueKind::UnusedParameter, e.as_string(), param->location);
      it->second.is_used = true;
    }
    close(sub);
  }

  void try_node(const Node& node, const Try& k, AnalysisScope& scope) {
    ancestors_.push_back(&node);
    analyze(*k.body, scope);
    for (const auto& [variable, catch_block] : k.catch_blocks) {
      AnalysisScope inner(&scope, scope.subroutine_depth);
      if (variable && variable->size() > 1 && is_sigil(variable->front()) && !has_package_separator(std::string_view(*variable).substr(1))) {
        const std::size_t block_start = std::min(catch_block.location.start, source_.size());
        std::size_t offset = block_start, end = block_start;
        const std::size_t from = block_start >= 256 ? block_start - 256 : 0;
        // Text before a recorded sub is no part of its key.
        if (recording_ && from < recorded_start_) reusable_ = false;
        const std::string_view window = source_.substr(from, block_start - from);
        if (const std::size_t word = window.rfind("catch"); word != std::string_view::npos) {
          if (const std::size_t at = window.substr(word + 5).rfind(*variable); at != std::string_view::npos) {
            offset = from + word + 5 + at;
            end = offset + variable->size();
          }
        }
        const auto answer = inner.declare_variable_parts(std::string_view(*variable).substr(0, 1),
                                                         std::string_view(*variable).substr(1), offset, false, true);
        report_declaration(answer, false, *variable, {offset, end});
      }
      if (const auto* b = catch_block.kind.get_if<Block>()) {
        ancestors_.push_back(&catch_block);
        for (const Node& statement : b->statements) analyze(statement, inner);
        ancestors_.pop_back();
      } else {
        analyze(catch_block, inner);
      }
      close(inner);
    }
    if (k.finally_block) analyze(*k.finally_block, scope);
    ancestors_.pop_back();
  }

  void use_statement(const Node& node, const Use& k, AnalysisScope&) {
    // What `use` imports lands in the package, at compile time: visible to
    // every later line of the file, not only to the enclosing block.
    AnalysisScope& scope = *file_scope_;
    // A memo records lookups, not declarations into the file scope.
    if (recording_) reusable_ = false;
    // Variables some modules export by default.
    static constexpr std::pair<std::string_view, std::string_view> kDefaultVariables[] = {
        {"Config", "%Config"}, {"ExtUtils::MakeMaker::Config", "%Config"}, {"POE", "$poe_kernel"},
        {"POE::Kernel", "$poe_kernel"}, {"Net::Config", "%NetConfig"},
        {"IO::Compress::Zip::Constants", "%ZIP_CM_MIN_VERSIONS"}, {"IO::Compress::Gzip::Constants", "%GZIP_OS_Names"},
        {"Regexp::Common", "%RE"}};
    for (const auto& [module, variable] : kDefaultVariables)
      if (k.module == module)
        declare_in_context(scope, variable.substr(0, 1), variable.substr(1), node.location.start, true, true, true);
    // Log::Log4perl::Level exports its level variables.
    if (k.module == "Log::Log4perl::Level")
      for (std::string_view level : {"OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"})
        declare_in_context(scope, "$", level, node.location.start, true, true, true);
    if (k.module == "constant" || k.module == "if") return;
    // `use vars` and import lists (`use FindBin qw($Bin)`) make package
    // variables.
    const auto declare_word = [&](std::string_view word) {
      word = unquoted(word);
      if (word.size() < 2 || !is_sigil(word.front()) || word.front() == '&') return;
      declare_in_context(scope, word.substr(0, 1), word.substr(1), node.location.start, true, true, true);
    };
    bool after_backslash = false;
    // Inside an anonymous sub's body (`use overload '-' => sub { my $c ...
    // }`) a variable is that sub's own lexical, no import.
    UseListSubs subs;
    for (const std::string& arg : k.args) {
      if (subs.inside(arg)) continue;
      // `use Test2::API::Instance(\$INST)`: the module fills the variable
      // at compile time (the backslash comes as a word of its own or leads
      // the next).
      std::string_view a = unquoted(arg);
      if (a == "\\") {
        after_backslash = true;
        continue;
      }
      const bool referenced = after_backslash || (a.size() > 2 && a.front() == '\\');
      after_backslash = false;
      if (referenced && a.front() == '\\') a.remove_prefix(1);
      if (referenced && a.size() > 1 && is_sigil(a.front())) {
        std::size_t end = 1;
        while (end < a.size() && (is_word(a[end]) || a[end] == ':')) ++end;
        const std::string_view name = a.substr(1, end - 1);
        if (!name.empty() && !has_package_separator(name)) initialize_and_use_in_context(scope, a.substr(0, 1), name);
        continue;
      }
      // `use vars @EXPORT, @EXPORT_OK`: the lists the file assigns.
      if (k.module == "vars" && arg.size() > 1 && arg.front() == '@')
        if (const auto list = facts_.word_lists.find(arg.substr(1)); list != facts_.word_lists.end()) {
          for (const std::string& w : list->second) declare_word(w);
          continue;
        }
      const auto words = quoted_list_words(arg);
      if (words.empty()) declare_word(arg);
      for (const std::string& w : words) declare_word(w);
    }
  }

  // ---- initialisation through targets

  void mark_initialized(const Node& node, const Node* parent, AnalysisScope& scope, unsigned depth = 0) {
    if (depth > kMaxScopeDepth) return;
    if (const auto* v = node.kind.get_if<parser::kinds::Variable>()) {
      if (has_package_separator(v->name)) return;
      const auto lookup = lookup_of(node, *v, parent);
      if (!lookup || lookup->name.empty()) return;
      if (scope.has_variable_parts(lookup->sigil, lookup->name)) scope.initialize_variable_parts(lookup->sigil, lookup->name);
      else scope.initialize_variable_parts(lookup->sigil, qualified(lookup->name));
      return;
    }
    if (const auto* b = node.kind.get_if<Binary>(); b && (b->op == "[]" || b->op == "{}")) {
      // Only the container is written; the subscript is read.
      mark_initialized(*b->left, &node, scope, depth + 1);
      return;
    }
    node.for_each_child([&](const Node& child) { mark_initialized(child, &node, scope, depth + 1); });
  }

  // ---- barewords

  void bareword(const Node& node, std::string_view w) {
    if (!strict_subs()) return;
    // The parser's implicit `$_` operand, and the stat cache handle `_`.
    if (node.location.start == node.location.end || w == "_" || w.starts_with('$')) return;
    // `Foo::Bar::baz` where `Foo::Bar` is a module the file loads or a
    // package it declares: a call of a sub known at compile time.
    if (const std::size_t at = w.rfind("::"); at != std::string_view::npos && at > 0) {
      const std::string_view package = w.substr(0, at);
      if (facts_.known_names.contains(package)) return;
      // `warnings::enabled` after `use warnings::register`: a loaded module
      // below the namespace loads the namespace too.
      for (const std::string& known : facts_.known_names)
        if (known.size() > package.size() + 2 && known.starts_with(package) && known.compare(package.size(), 2, "::") == 0)
          return;
    }
    if (is_in_hash_key_context(node, 1)) return;
    if (w == "PL_sv_no" || w == "PL_sv_yes" || w == "PL_sv_undef") return;
    if (is_builtin_bareword(w)) return;
    if (state_ && state_->has_builtin_import(w)) return;
    if (facts_.imported_barewords.contains(w)) return;
    if (w.ends_with("::") || is_compile_time_token(w) || is_standard_handle(w)) return;
    if (facts_.known_names.contains(w)) return;
    if (facts_.default_imports || (facts_.module_imports && is_constant_like(w))) return;
    if (is_in_hash_key_context(node, 10)) return;
    push_issue(ScopeIssueKind::UnquotedBareword, std::string(w), node.location);
  }

  bool is_in_hash_key_context(const Node& n, std::size_t max_depth) const {
    const Node* c = &n;
    std::size_t examined = 0;
    for (std::size_t i = ancestors_.size(); i > 0 && examined < max_depth; --i, ++examined) {
      const Node* a = ancestors_[i - 1];
      if (const auto* b = a->kind.get_if<Binary>()) {
        if (b->op == "->" && b->left.get() == c) return true;
        if (b->op == "{}" && b->right.get() == c) return true;
        if ((b->op == "->{}" || b->op == "->%{}") && b->right.get() == &n && n.kind.is<Identifier>() &&
            !has_package_separator(n.kind.get_if<Identifier>()->name))
          return true;
      } else if (a->kind.is<ArrayLiteral>()) {
        if (i >= 2) {
          if (const auto* outer = ancestors_[i - 2]->kind.get_if<Binary>(); outer && outer->op == "{}" && outer->right.get() == a)
            return true;
        }
      } else if (const auto* h = a->kind.get_if<HashLiteral>()) {
        for (const auto& [key, value] : h->pairs)
          if (&key == c) return true;
      } else if (const auto* m = a->kind.get_if<MethodCall>()) {
        if (m->object.get() == c) return true;
      } else if (a->kind.is<Goto>()) {
        return true; // a label
      } else if (const auto* u = a->kind.get_if<Unary>()) {
        // The operand of a file test (`-s FH`) is a handle.
        if (u->op.size() == 2 && u->op.front() == '-' && u->operand.get() == c) return true;
      } else if (const auto* f = a->kind.get_if<FunctionCall>()) {
        // `require Foo`, `no Foo`: a module name.
        if (f->name == "require" && !f->args.empty() && &f->args.front() == c) return true;
      } else if (const auto* ic = a->kind.get_if<IndirectCall>()) {
        // The handle or class of `print STDERR ...`, `new Foo(...)`.
        if (ic->object.get() == c) return true;
        if (const auto* v = ic->object->kind.get_if<parser::kinds::Variable>(); v && v->sigil == "$")
          for (const Node& arg : ic->args)
            if (&arg == c) return true;
      }
      c = a;
    }
    return false;
  }

  // ---- unused variables

  void collect_unused_variables(const AnalysisScope& scope) {
    for (std::size_t c = 0; c < scope.variables.size(); ++c) {
      if (!scope.variables[c]) continue;
      std::vector<std::pair<std::size_t, const std::string*>> unused;
      for (const auto& [name, variable] : *scope.variables[c])
        if (!variable.is_used && !variable.is_our && (name.empty() || name.front() != '_'))
          unused.emplace_back(variable.declaration_offset, &name);
      // By offset, so that the report never depends on the map's order.
      std::sort(unused.begin(), unused.end(),
                [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
      for (const auto& [offset, name] : unused) {
        std::string display = std::string(scope::class_sigil(c)) + *name;
        const std::size_t start = std::min(offset, source_.size());
        const std::size_t end = std::min(start + display.size(), source_.size());
        push_issue(ScopeIssueKind::UnusedVariable, std::move(display), {start, end});
      }
    }
  }
};

} // namespace

std::vector<ScopeIssue> ScopeAnalyzer::analyze(const Node& root, std::string_view source,
                                               const perl::PragmaMap& pragma_map) const {
  Walk walk(source, pragma_map, collect_file_facts(root));
  return walk.run(root);
}

std::vector<ScopeIssue> ScopeAnalyzer::analyze(const Node& root, std::string_view source,
                                               const perl::PragmaMap& pragma_map, ScopeMemo& memo,
                                               std::span<const std::uint64_t> statement_keys) const {
  if (!memo.state) memo.state = std::make_unique<ScopeMemo::State>();
  const bool same_facts = collect_file_facts(root, statement_keys, *memo.state);
  Walk walk(source, pragma_map, *memo.state, same_facts, statement_keys);
  return walk.run(root);
}

ScopeMemo::ScopeMemo() = default;
ScopeMemo::~ScopeMemo() = default;
ScopeMemo::ScopeMemo(ScopeMemo&&) noexcept = default;
ScopeMemo& ScopeMemo::operator=(ScopeMemo&&) noexcept = default;
std::size_t ScopeMemo::reused() const { return state ? state->reused : 0; }
bool ScopeMemo::pragmas_reused() const { return state && state->pragmas_reused; }

perl::PragmaMap ScopeMemo::pragma_map(const Node& root, std::span<const std::uint64_t> keys,
                                      bool (*holds_directive)(std::uint64_t)) {
  if (!state) state = std::make_unique<State>();
  Memo& memo = *state;
  memo.pragmas_reused = false;
  const auto* program = root.kind.get_if<Program>();
  if (!program || keys.size() != program->statements.size()) {
    memo.pragmas_known = false;
    return perl::PragmaTracker::build(root);
  }
  std::vector<std::size_t> directives;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (holds_directive(keys[i])) directives.push_back(i);
  const auto same_directives = [&] {
    if (!memo.pragmas_known || directives.size() != memo.directive_keys.size()) return false;
    for (std::size_t j = 0; j < directives.size(); ++j)
      if (keys[directives[j]] != memo.directive_keys[j]) return false;
    return true;
  };
  if (same_directives()) {
    perl::PragmaMap map;
    for (std::size_t j = 0; j < directives.size(); ++j) {
      const std::size_t start = program->statements[directives[j]].location.start;
      for (const perl::PragmaEntry& e : memo.directive_entries[j])
        map.push_back({{e.range.start + start, e.range.end + start}, e.state});
    }
    memo.pragmas_reused = true;
    return map;
  }
  perl::PragmaMap map = perl::PragmaTracker::build(root);
  // Each entry is kept with the one directive statement whose span holds
  // its start, before the next statement starts; an entry anywhere else
  // (which no walk makes) leaves the map unknown, to be built next time.
  memo.directive_keys.clear();
  memo.directive_entries.assign(directives.size(), {});
  memo.pragmas_known = true;
  std::size_t j = 0;
  for (const perl::PragmaEntry& e : map) {
    while (j < directives.size() && e.range.start > program->statements[directives[j]].location.end) ++j;
    const std::size_t i = j < directives.size() ? directives[j] : keys.size();
    if (i == keys.size() || e.range.start < program->statements[i].location.start ||
        (i + 1 < keys.size() && e.range.start >= program->statements[i + 1].location.start) ||
        e.range.end < e.range.start) {
      memo.pragmas_known = false;
      break;
    }
    const std::size_t start = program->statements[i].location.start;
    memo.directive_entries[j].push_back({{e.range.start - start, e.range.end - start}, e.state});
  }
  if (memo.pragmas_known)
    for (const std::size_t i : directives) memo.directive_keys.push_back(keys[i]);
  else
    memo.directive_entries.clear();
  return map;
}

ExtractedName ScopeAnalyzer::extract_variable_name(const Node& node) {
  const Node* current = &node;
  for (unsigned guard = 0; current && guard < kMaxScopeDepth; ++guard) {
    if (const auto* v = current->kind.get_if<parser::kinds::Variable>()) return ExtractedName{v->sigil, v->name};
    if (const auto* b = current->kind.get_if<Binary>()) {
      current = b->left.get();
    } else if (const auto* a = current->kind.get_if<ArrayLiteral>()) {
      current = a->elements.size() == 1 ? &a->elements[0] : nullptr;
    } else if (const auto* p = current->kind.get_if<MandatoryParameter>()) {
      current = p->variable.get();
    } else if (const auto* o = current->kind.get_if<OptionalParameter>()) {
      current = o->variable.get();
    } else if (const auto* s = current->kind.get_if<SlurpyParameter>()) {
      current = s->variable.get();
    } else if (const auto* n = current->kind.get_if<NamedParameter>()) {
      current = n->variable.get();
    } else {
      const Node* first = nullptr;
      current->for_each_child([&](const Node& c) {
        if (!first) first = &c;
      });
      current = first;
    }
  }
  return {};
}

std::optional<ExtractedName> ScopeAnalyzer::extract_name_like_variable(std::string_view text) {
  if (text.size() < 2 || !is_sigil(text.front())) return std::nullopt;
  const std::string_view rest = text.substr(1);
  if (has_package_separator(rest)) return std::nullopt;
  if (!is_word_start(rest.front()) && std::string_view("_!#$%&*?@^").find(rest.front()) == std::string_view::npos)
    return std::nullopt;
  return ExtractedName{std::string(text.substr(0, 1)), std::string(rest)};
}

} // namespace vandrel::semantic
