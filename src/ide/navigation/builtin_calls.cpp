// Builtin calls; see builtin_calls.hpp. The keyword tables are perl's own
// reading: a word is Overridable when `use subs 'WORD'; sub WORD {1} WORD()`
// compiles to a sub call while a plain `sub WORD {1} WORD()` does not, and
// Reserved when neither does (checked against perl by the navigation tests).
#include "ide/navigation/builtin_calls.hpp"

#include "ide/navigation/index_text.hpp"
#include "ide/navigation/text_window.hpp"
#include "parser/parse.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"

#include <algorithm>
#include <array>

namespace vandrel::ide::navigation {

namespace {

using namespace std::string_view_literals;

// Must stay in ascending byte order without repeats, because perl_keyword searches it by halving;
// the static_assert below refuses to compile anything else.
constexpr std::array kOverridable = {
    "abs"sv, "accept"sv, "alarm"sv, "atan2"sv, "bind"sv, "binmode"sv, "bless"sv, "caller"sv, "chdir"sv, "chmod"sv,
    "chomp"sv, "chop"sv, "chown"sv, "chr"sv, "chroot"sv, "close"sv, "closedir"sv, "connect"sv, "continue"sv, "cos"sv,
    "crypt"sv, "dbmclose"sv, "dbmopen"sv, "die"sv, "do"sv, "dump"sv, "each"sv, "endgrent"sv, "endhostent"sv,
    "endnetent"sv, "endprotoent"sv, "endpwent"sv, "endservent"sv, "eof"sv, "exec"sv, "exit"sv, "exp"sv, "fcntl"sv,
    "fileno"sv, "flock"sv, "fork"sv, "formline"sv, "getc"sv, "getgrent"sv, "getgrgid"sv, "getgrnam"sv,
    "gethostbyaddr"sv, "gethostbyname"sv, "gethostent"sv, "getlogin"sv, "getnetbyaddr"sv, "getnetbyname"sv,
    "getnetent"sv, "getpeername"sv, "getpgrp"sv, "getppid"sv, "getpriority"sv, "getprotobyname"sv,
    "getprotobynumber"sv, "getprotoent"sv, "getpwent"sv, "getpwnam"sv, "getpwuid"sv, "getservbyname"sv,
    "getservbyport"sv, "getservent"sv, "getsockname"sv, "getsockopt"sv, "glob"sv, "gmtime"sv, "hex"sv, "index"sv,
    "int"sv, "ioctl"sv, "join"sv, "keys"sv, "kill"sv, "lc"sv, "lcfirst"sv, "length"sv, "link"sv, "listen"sv,
    "localtime"sv, "log"sv, "lstat"sv, "mkdir"sv, "msgctl"sv, "msgget"sv, "msgrcv"sv, "msgsnd"sv, "oct"sv, "open"sv,
    "opendir"sv, "ord"sv, "pack"sv, "pipe"sv, "pop"sv, "push"sv, "quotemeta"sv, "rand"sv, "read"sv, "readdir"sv,
    "readline"sv, "readlink"sv, "readpipe"sv, "recv"sv, "ref"sv, "rename"sv, "require"sv, "reset"sv, "reverse"sv,
    "rewinddir"sv, "rindex"sv, "rmdir"sv, "seek"sv, "seekdir"sv, "select"sv, "semctl"sv, "semget"sv, "semop"sv,
    "send"sv, "setgrent"sv, "sethostent"sv, "setnetent"sv, "setpgrp"sv, "setpriority"sv, "setprotoent"sv,
    "setpwent"sv, "setservent"sv, "setsockopt"sv, "shift"sv, "shmctl"sv, "shmget"sv, "shmread"sv, "shmwrite"sv,
    "shutdown"sv, "sin"sv, "sleep"sv, "socket"sv, "socketpair"sv, "splice"sv, "sprintf"sv, "sqrt"sv, "srand"sv,
    "stat"sv, "substr"sv, "symlink"sv, "syscall"sv, "sysopen"sv, "sysread"sv, "sysseek"sv, "system"sv,
    "syswrite"sv, "tell"sv, "telldir"sv, "tie"sv, "tied"sv, "time"sv, "times"sv, "truncate"sv, "uc"sv, "ucfirst"sv,
    "umask"sv, "unlink"sv, "unpack"sv, "unshift"sv, "untie"sv, "utime"sv, "values"sv, "vec"sv, "wait"sv,
    "waitpid"sv, "wantarray"sv, "warn"sv, "write"sv,
};

// Kept sorted for the same search. A word here wins over the other tables, since this one is asked
// first.
constexpr std::array kReserved = {
    "defined"sv, "delete"sv, "eval"sv, "exists"sv, "goto"sv, "grep"sv, "last"sv, "local"sv,
    "map"sv,     "my"sv,     "next"sv, "our"sv,    "pos"sv,  "print"sv, "printf"sv, "prototype"sv,
    "redo"sv,    "return"sv, "scalar"sv, "sort"sv, "split"sv, "study"sv, "undef"sv,
};

// Keywords only where their feature is on (`use feature`, `use v5.10`, ...).
struct FeatureKeyword {
  // The word and its feature may differ: `__SUB__` depends on `current_sub`.
  std::string_view word, feature;
  PerlKeyword kind;
};
// Scanned in order, so it need not be sorted. A word that is also in one of the tables above would
// never be looked up here.
constexpr std::array kFeatureKeywords = {
    FeatureKeyword{"__SUB__", "current_sub", PerlKeyword::Overridable},
    FeatureKeyword{"evalbytes", "evalbytes", PerlKeyword::Overridable},
    FeatureKeyword{"fc", "fc", PerlKeyword::Overridable},
    FeatureKeyword{"say", "say", PerlKeyword::Reserved},
    FeatureKeyword{"state", "state", PerlKeyword::Reserved},
};

template <std::size_t N>
constexpr bool strictly_sorted(const std::array<std::string_view, N>& words) {
  // Comparing with `<` rather than `<=` rejects repeated words as well as misplaced ones.
  for (std::size_t i = 1; i < N; ++i)
    if (!(words[i - 1] < words[i])) return false;
  return true;
}
static_assert(strictly_sorted(kOverridable) && strictly_sorted(kReserved), "keyword tables must be sorted");

// ASCII only and independent of the locale; bytes of a multi-byte UTF-8 letter are not word bytes.
bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `list` (the text of an import list) names `name` as a word.
bool list_names(std::string_view list, std::string_view name) {
  // Looks at each occurrence until one stands alone. For `open` in `qw(opendir open)` the first
  // hit is followed by `d` and rejected, the second stands between a space and a parenthesis and
  // counts. A neighbouring colon rejects too, so `IO::open` does not name `open`.
  for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    const bool before = at > 0 && (word_byte(list[at - 1]) || list[at - 1] == ':');
    const std::size_t end = at + name.size();
    const bool after = end < list.size() && (word_byte(list[end]) || list[end] == ':');
    if (!before && !after) return true;
  }
  return false;
}

} // namespace

// The callback is asked only for a word in the feature table, so a caller's costly feature lookup
// is not run for ordinary words. An empty callback counts as the feature being off.
PerlKeyword perl_keyword(std::string_view word, const std::function<bool(std::string_view)>& feature_on) {
  if (std::binary_search(kReserved.begin(), kReserved.end(), word)) return PerlKeyword::Reserved;
  if (std::binary_search(kOverridable.begin(), kOverridable.end(), word)) return PerlKeyword::Overridable;
  for (const auto& k : kFeatureKeywords)
    if (k.word == word) return feature_on && feature_on(k.feature) ? k.kind : PerlKeyword::None;
  return PerlKeyword::None;
}

// Gives feature words whether or not their feature is on. The joined list is not sorted as a
// whole, and its views point to string literals, so they stay valid.
std::vector<std::string_view> perl_keyword_words() {
  std::vector<std::string_view> out(kOverridable.begin(), kOverridable.end());
  out.insert(out.end(), kReserved.begin(), kReserved.end());
  for (const auto& k : kFeatureKeywords) out.push_back(k.word);
  return out;
}

// Judges the half-open range [start, end) by the bytes around it alone, without a tree. It first
// rejects what is glued to the name, then skips blanks on each side to see the operator or word
// next to it.
bool written_as_bare_call(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end || end > text.size()) return false;
  const std::string_view name = text.substr(start, end - start);
  if (name.find(':') != std::string_view::npos || !std::all_of(name.begin(), name.end(), word_byte)) return false;
  // Glued to the name: part of a longer word, a qualifier, a sigil.
  if (start > 0) {
    // The quote is there for Perl's old package separator, as in `main'open`.
    const char c = text[start - 1];
    if (word_byte(c) || c == ':' || c == '$' || c == '@' || c == '%' || c == '*' || c == '\'') return false;
  }
  if (end < text.size() && (word_byte(text[end]) || text[end] == ':')) return false;
  // Perl allows blanks, newlines included, between a sigil, arrow or `sub` and the name, so the
  // last byte before them decides.
  std::size_t before = start;
  while (before > 0 && blank(text[before - 1])) --before;
  if (before > 0) {
    const char c = text[before - 1];
    // `&name` (but `$x && name`), `->name`.
    if (c == '&' && !(before > 1 && text[before - 2] == '&')) return false;
    // The minus sign is needed to tell an arrow from a comparison: `$x > time` is still a call.
    if (c == '>' && before > 1 && text[before - 2] == '-') return false;
    // `sub name`: the declaration itself.
    std::size_t word_start = before;
    while (word_start > 0 && word_byte(text[word_start - 1])) --word_start;
    // The whole word before the name is compared, so `mysub name` is not taken for a declaration.
    if (text.substr(word_start, before - word_start) == "sub" &&
        (word_start == 0 || !(word_byte(text[word_start - 1]) || text[word_start - 1] == ':')))
      return false;
  }
  // The arrow may stand on a later line, so newlines are skipped here as well.
  std::size_t after = end;
  while (after < text.size() && blank(text[after])) ++after;
  // `name => ...` is a string.
  if (text.substr(after, 2) == "=>") return false;
  // `{name}` is a hash key.
  if (start > 0 && text[start - 1] == '{' && end < text.size() && text[end] == '}') return false;
  return true;
}

// Works on the text alone and says whether some `use subs` statement in it lists the name,
// wherever that statement stands; unlike `imported`, it considers neither position nor package.
bool text_uses_subs(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find("use subs"); at != std::string_view::npos; at = text.find("use subs", at + 8)) {
    std::size_t line = at;
    while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
    // Only blanks may stand between the phrase and the start of the text, a newline, `;` or `{`.
    // This leaves out `# use subs ...` in a comment.
    if (line > 0 && text[line - 1] != '\n' && text[line - 1] != ';' && text[line - 1] != '{') continue;
    const std::size_t after = at + 8;
    // Keeps a longer module name such as `subsets` from being read as `subs`.
    if (after < text.size() && word_byte(text[after])) continue;
    // The list runs to the next semicolon, or to the end of the text when there is none, as while
    // a line is still being typed.
    const std::size_t semi = text.find(';', after);
    if (list_names(text.substr(after, semi == std::string_view::npos ? std::string_view::npos : semi - after), name))
      return true;
  }
  return false;
}

BuiltinCalls::BuiltinCalls(std::string_view text, const parser::Node& tree, ModuleText module_text)
    : text_(text), tree_(tree), module_text_(std::move(module_text)) {}

bool BuiltinCalls::feature_on(std::size_t offset, std::string_view feature) {
  if (!pragmas_) pragmas_ = perl::PragmaTracker::build(tree_);
  if (perl::PragmaQueryCursor(*pragmas_).state_for_offset(offset).has_feature(feature)) return true;
  // Mojo::Base's import runs `feature->import(':5.16')` for any flag or
  // class (`-base`, `-strict`, `-role`, `Parent`); a bare `use Mojo::Base;`
  // imports nothing.
  static constexpr std::string_view bundle_516[] = {"say", "state", "switch", "unicode_strings",
                                                    "unicode_eval", "evalbytes", "current_sub", "fc"};
  return std::find(std::begin(bundle_516), std::end(bundle_516), feature) != std::end(bundle_516) &&
         mojo_base_features_at(offset);
}

// Collects spans of (start of the `use`, end of its scope) once, then tests the offset against
// them. The cache is set before the scan, so a file without Mojo::Base is not scanned again
// either.
bool BuiltinCalls::mojo_base_features_at(std::size_t offset) {
  if (!mojo_base_) {
    mojo_base_.emplace();
    // A file-scope `use` holds to the file's end, one in a `package NAME
    // { ... }` block to the block's end.
    const auto scan = [&](const parser::Node& holder, std::size_t scope_end, const auto& self) -> void {
      // The lambda takes itself as a parameter in order to recurse. It descends into package
      // blocks only, so a `use` inside a sub body or a bare block adds no span.
      const auto* statements = parser::statements_of(holder);
      if (!statements) return;
      for (const parser::Node& statement : *statements) {
        if (const auto* use = statement.kind.get_if<parser::kinds::Use>();
            use && use->module == "Mojo::Base" && !use->args.empty())
          mojo_base_->emplace_back(statement.location.start, scope_end);
        else if (const auto* p = statement.kind.get_if<parser::kinds::Package>(); p && p->block)
          self(*p->block, p->block->location.end, self);
      }
    };
    scan(tree_, text_.size(), scan);
  }
  // The start is exclusive and the end inclusive: a `use` at 10 in a block ending at 200 covers
  // offsets 11 to 200.
  return std::any_of(mojo_base_->begin(), mojo_base_->end(),
                     [&](const auto& span) { return span.first < offset && offset <= span.second; });
}

// Combines three questions, cheapest first: is the word written as a call, is it a keyword at this
// place, and has an import replaced it.
bool BuiltinCalls::calls_builtin(std::size_t start, std::size_t end) {
  // Must come first: it also checks the range against the text, which the `substr` below relies
  // on.
  if (!written_as_bare_call(text_, start, end)) return false;
  const std::string_view name = text_.substr(start, end - start);
  const PerlKeyword kind = perl_keyword(name, [&](std::string_view feature) { return feature_on(start, feature); });
  if (kind == PerlKeyword::None) return false;
  // No import can replace a reserved word, so the `use` lines need not be looked at.
  if (kind == PerlKeyword::Reserved) return true;
  return !imported(name, start);
}

bool BuiltinCalls::calls_builtin_at(std::size_t offset) {
  const auto word = identifier_at(text_, offset);
  return word && calls_builtin(word->start, word->end);
}

// Gives the name when an imported sub takes the place of a builtin at this spot and the parser
// read the call as an indirect one. It is the counterpart of calls_builtin, which answers false
// for such a word.
std::optional<std::string> BuiltinCalls::overriding_call_at(std::size_t offset) {
  const auto word = identifier_at(text_, offset);
  if (!word || !written_as_bare_call(text_, word->start, word->end)) return std::nullopt;
  const std::string_view name = text_.substr(word->start, word->end - word->start);
  const auto feature = [&](std::string_view f) { return feature_on(word->start, f); };
  if (perl_keyword(name, feature) != PerlKeyword::Overridable) return std::nullopt;
  // The innermost node holding the word: the call itself, which starts with it.
  const parser::Node* at = &tree_;
  // Each round steps into the first child that covers the word, and the loop ends at a node with
  // no such child. The `!next` test keeps the first match, since the visit goes on over the
  // remaining children.
  for (const parser::Node* next = at; next;) {
    at = next;
    next = nullptr;
    at->for_each_child([&](const parser::Node& child) {
      if (!next && child.location.start <= word->start && word->end <= child.location.end) next = &child;
    });
  }
  const auto* call = at->kind.get_if<parser::kinds::IndirectCall>();
  // The node must begin at the word and have it as its method; otherwise the word is only an
  // argument or some other part of a larger node.
  if (!call || call->method != name || at->location.start != word->start) return std::nullopt;
  if (!imported(name, word->start)) return std::nullopt;
  return std::string(name);
}

// A `use` compiled before the call, in the call's package, that imports the
// name: `use subs`, a module's list naming it (a word, a qw word, an export
// tag), or a `use Module;` whose `@EXPORT` lists it.
bool BuiltinCalls::imported(std::string_view name, std::size_t before) {
  // Gathered in one walk over the whole tree, since later questions may come from any package or
  // offset.
  if (!uses_) {
    uses_.emplace();
    parser::walk(tree_, [&](const parser::Node& n) {
      // Keeps a pointer to the node's argument list instead of a copy, so the tree must not change
      // or go away while this object is in use. The package is found here once per line, with
      // `main` as the default.
      if (const auto* use = n.kind.get_if<parser::kinds::Use>())
        uses_->push_back(UseLine{n.location.start, semantic::package_in_node(tree_, n.location.start, "main"),
                                 use->module, &use->args});
      return parser::Walk::Continue;
    });
  }
  const std::string package = semantic::package_in_node(tree_, before, "main");
  for (const UseLine& use : *uses_) {
    // A `use` takes effect when it is compiled and imports into the package around it, so one
    // further down, or one in another package, does not touch this call.
    if (use.start >= before || use.package != package) continue;
    const std::vector<std::string>& args = *use.args;
    // `use Module 1.02;` imports as a bare `use Module;` does.
    const bool version_only = args.size() == 1 && !args.front().empty() &&
                              args.front().find_first_not_of("0123456789._v") == std::string::npos;
    if (args.empty() || version_only) {
      if (!use.module.empty() && use.module.front() >= 'A' && use.module.front() <= 'Z' &&
          exported_by_default(use.module, name))
        return true;
      continue;
    }
    for (const std::string& arg : args) {
      // An argument may be an export tag, which stands for names it does not spell out, or a list
      // with the names themselves, so both readings are tried.
      if (semantic::tag_imports_symbol(use.module, arg, name)) return true;
      for (const std::string& word : semantic::classes::expand_export_name_list(arg))
        if (word == name) return true;
    }
  }
  return false;
}

bool BuiltinCalls::exported_by_default(const std::string& module, std::string_view name) {
  if (!module_text_) return false;
  // try_emplace reserves the entry and reports whether it is new, so the text of each module is
  // asked for once. A module without text keeps its empty entry and counts as exporting nothing.
  auto [it, fresh] = modules_.try_emplace(module);
  if (fresh) it->second = module_text_(module);
  return it->second && exports_by_default(*it->second, name);
}

} // namespace vandrel::ide::navigation
