// The strict-subs and strict-refs reading of a file (see strict_check.hpp).
//
// perl accepts a bareword under strict subs only where it reads it as
// something else: a sub it knows at that point, a class name (before `->`,
// after an indirect `new`, ending in `::`), a filehandle of a builtin that
// takes one, a label, a hash key of one simple word, the left of `=>`, or
// the operand of unary minus. Every other bareword is an error, so every
// word the tree keeps bare is checked against that list, and what the list
// does not name is a hazard.
#include "ide/code_actions/strict_check.hpp"

#include "ide/code_actions/text_scan.hpp"
#include "lexer/builtins.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel::ide::code_actions {

namespace {

namespace k = parser::kinds;
using parser::Node;

bool is_word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One word of letters, digits and `_`, with no package separator.
bool is_simple_word(std::string_view w) {
  return !w.empty() && is_word_start(w.front()) && std::all_of(w.begin(), w.end(), is_word_char);
}

// A name with at least one `::` between words: `Foo::Bar`.
bool is_qualified_word(std::string_view w) {
  if (w.empty() || !is_word_start(w.front()) || w.find("::") == std::string_view::npos) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return is_word_char(c) || c == ':'; });
}

bool is_compile_time_token(std::string_view w) {
  return w == "__PACKAGE__" || w == "__FILE__" || w == "__LINE__" || w == "__SUB__" || w == "__CLASS__" ||
         w == "__DATA__" || w == "__END__";
}

// Words of the grammar a snippet scan meets that are no barewords.
bool is_grammar_word(std::string_view w) {
  static constexpr std::array<std::string_view, 28> kWords = {
      "x",  "lt",     "gt",    "le",    "ge",      "eq",      "ne",   "cmp", "and",   "or",
      "not", "xor",   "if",    "unless", "while",  "until",   "for",  "foreach", "my", "our",
      "local", "state", "return", "sub", "do",     "eval",    "else", "elsif"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

// Builtins whose first argument may be a bareword filehandle (or
// dirhandle); `pipe`, `socketpair` and `accept` take two.
bool takes_handle(std::string_view builtin, std::size_t index) {
  static constexpr std::array<std::string_view, 44> kFirst = {
      "open",     "close",    "binmode",  "opendir",   "closedir",   "readdir",    "rewinddir",   "seekdir",
      "telldir",  "seek",     "sysseek",  "tell",      "eof",        "fileno",     "flock",       "truncate",
      "read",     "sysread",  "syswrite", "sysopen",   "select",     "getc",       "stat",        "lstat",
      "write",    "readline", "send",     "recv",      "socket",     "accept",     "bind",        "connect",
      "listen",   "shutdown", "fcntl",    "ioctl",     "getsockopt", "setsockopt", "getpeername", "getsockname",
      "pipe",     "socketpair", "print",  "printf"};
  if (index == 0) return builtin == "say" || std::find(kFirst.begin(), kFirst.end(), builtin) != kFirst.end();
  if (index == 1) return builtin == "pipe" || builtin == "socketpair" || builtin == "accept";
  return false;
}

// A file test (`-f FH`, `-M FH`): its operand may be a filehandle.
bool is_file_test(std::string_view op) {
  return op.size() == 2 && op[0] == '-' && std::isalpha(static_cast<unsigned char>(op[1]));
}

// The end of the bracketed run opening at `code[open]` (the offset just
// after its closer), counting that bracket kind only and skipping escaped
// characters; the code's end when unclosed.
std::size_t bracket_end(std::string_view code, std::size_t open) {
  const char o = code[open];
  const char c = o == '(' ? ')' : o == '[' ? ']' : o == '{' ? '}' : o == '<' ? '>' : o;
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    if (code[i] == '\\') {
      ++i;
    } else if (o == c) {
      if (i > open && code[i] == c) return i + 1;
    } else if (code[i] == o) {
      ++depth;
    } else if (code[i] == c && --depth == 0) {
      return i + 1;
    }
  }
  return code.size();
}

using KnownWord = std::function<bool(std::string_view)>;
// A variable a string interpolates: the sigil of its container (`$h{k}` is
// of `%h`) and its name.
using SeenVariable = std::function<void(char, std::string_view)>;

// The container's sigil of `$name` or `@name` followed by `next`.
char container_sigil(char sigil, char next) {
  if (next == '[') return '@';
  if (next == '{') return '%';
  return sigil;
}

bool snippet_has_bareword(std::string_view code, const KnownWord& known, unsigned depth);

// `$name` and what follows it in an interpolating string: subscripts whose
// keys perl reads as code.
bool interpolation_has_bareword(std::string_view s, const KnownWord& known, unsigned depth,
                                const SeenVariable* seen = nullptr) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if ((c != '$' && c != '@') || i + 1 >= s.size()) continue;
    std::size_t p = i + 1;
    if (s[p] == '{') {
      // `@{[ code ]}`, `${\ code }`, `${ name }`.
      const std::size_t end = bracket_end(s, p);
      std::string_view inside = s.substr(p + 1, end > p + 1 ? end - p - 2 : 0);
      while (!inside.empty() && is_blank(inside.front())) inside.remove_prefix(1);
      while (!inside.empty() && is_blank(inside.back())) inside.remove_suffix(1);
      // `${name}` names a variable; anything else is code.
      if (!is_simple_word(inside) && snippet_has_bareword(inside, known, depth + 1)) return true;
      p = end;
      if (seen && is_simple_word(inside)) (*seen)(container_sigil(c, p < s.size() ? s[p] : '\0'), inside);
    } else {
      const std::size_t name = p;
      while (p < s.size() && (is_word_char(s[p]) || (s[p] == ':' && p + 1 < s.size() && s[p + 1] == ':'))) p += s[p] == ':' ? 2 : 1;
      if (p == name) continue;
      if (seen) (*seen)(container_sigil(c, p < s.size() ? s[p] : '\0'), s.substr(name, p - name));
    }
    // Subscripts, with or without an arrow between them.
    while (p < s.size()) {
      std::size_t q = p;
      if (s.compare(q, 2, "->") == 0) q += 2;
      if (q >= s.size() || (s[q] != '{' && s[q] != '[')) break;
      const std::size_t end = bracket_end(s, q);
      std::string_view key = s.substr(q + 1, end > q + 1 ? end - q - 2 : 0);
      while (!key.empty() && is_blank(key.front())) key.remove_prefix(1);
      while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
      if (s[q] == '{' && !key.empty() && key.front() == '-') key.remove_prefix(1);
      if (!(s[q] == '{' && is_simple_word(key)) && snippet_has_bareword(key, known, depth + 1)) return true;
      p = end;
    }
    i = p - 1;
  }
  return false;
}

// The end of a quote-like construct whose first delimiter is at `code[at]`:
// one part (`q`, `qq`, `qw`, `qr`, `m`), or two (`s`, `tr`, `y`), then the
// modifiers.
std::size_t quote_like_end(std::string_view code, std::size_t at, bool two_parts) {
  std::size_t p = bracket_end(code, at);
  if (two_parts && p < code.size()) {
    const char o = code[at];
    if (o == '(' || o == '[' || o == '{' || o == '<') {
      while (p < code.size() && is_blank(code[p])) ++p;
      if (p < code.size()) p = bracket_end(code, p);
    } else {
      // The closer of the first part opens the second.
      p = bracket_end(code, p - 1);
    }
  }
  while (p < code.size() && is_word_char(code[p])) ++p;
  return p;
}

bool snippet_has_bareword(std::string_view code, const KnownWord& known, unsigned depth) {
  // Snippets inside strings inside snippets: past a few levels, a hazard.
  if (depth > 4) return true;
  char previous = 0; // the last significant character before a word
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < code.size() && code[i] != '\n') ++i;
      continue;
    }
    if (c == '\'' || c == '`') {
      i = bracket_end(code, i);
      previous = c;
      continue;
    }
    if (c == '"') {
      const std::size_t end = bracket_end(code, i);
      if (interpolation_has_bareword(code.substr(i + 1, end > i + 1 ? end - i - 1 : 0), known, depth + 1)) return true;
      i = end;
      previous = c;
      continue;
    }
    if (c == '\\') {
      // The reference operator.
      ++i;
      previous = c;
      continue;
    }
    if ((c == '$' || c == '@' || c == '%' || c == '&' || c == '*') && i + 1 < code.size() &&
        (is_word_start(code[i + 1]) || code[i + 1] == ':' || code[i + 1] == '#')) {
      // A sigil's name (a `&name` is a call).
      ++i;
      if (code[i] == '#') ++i;
      while (i < code.size() && (is_word_char(code[i]) || code[i] == ':')) ++i;
      previous = 'v';
      continue;
    }
    if (c == '-' && i + 1 < code.size() && code[i + 1] == '>') {
      // A method name after the arrow.
      i += 2;
      while (i < code.size() && is_blank(code[i])) ++i;
      while (i < code.size() && (is_word_char(code[i]) || code[i] == ':')) ++i;
      previous = 'v';
      continue;
    }
    if (c == '{' && previous == 'v') {
      // A subscript: one simple word (or `-word`) is a string.
      const std::size_t end = bracket_end(code, i);
      std::string_view key = code.substr(i + 1, end > i + 1 ? end - i - 2 : 0);
      while (!key.empty() && is_blank(key.front())) key.remove_prefix(1);
      while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
      if (!key.empty() && key.front() == '-') key.remove_prefix(1);
      if (is_simple_word(key)) {
        i = end;
        continue;
      }
      ++i;
      previous = c;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < code.size() && (is_word_char(code[i]) || code[i] == '.')) ++i;
      previous = '0';
      continue;
    }
    if (!is_word_start(c)) {
      // `]` and `}` end a value a subscript may follow.
      previous = (c == ']' || c == '}') ? 'v' : c;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < code.size() && (is_word_char(code[i]) || (code[i] == ':' && i + 1 < code.size() && code[i + 1] == ':')))
      i += code[i] == ':' ? 2 : 1;
    const std::string_view w = code.substr(start, i - start);
    std::size_t next = i;
    while (next < code.size() && is_blank(code[next])) ++next;
    const char after = next < code.size() ? code[next] : '\0';
    const bool fat_comma = code.compare(next, 2, "=>") == 0;
    const bool quote_like = w == "q" || w == "qq" || w == "qw" || w == "qr" || w == "m" || w == "s" || w == "tr" ||
                            w == "y";
    if (quote_like && !fat_comma && after != '\0' && after != ',' && after != ';' && after != ')' && after != '=' &&
        !is_word_char(after) && !is_blank(after)) {
      const bool two = w == "s" || w == "tr" || w == "y";
      const std::size_t end = quote_like_end(code, next, two);
      if (w != "q" && w != "qw" && w != "tr" && w != "y" && after != '\'' &&
          interpolation_has_bareword(code.substr(next, end - next), known, depth + 1))
        return true;
      i = end;
      previous = '"';
      continue;
    }
    const char before = previous;
    previous = 'v';
    if (fat_comma) {
      if (w.find("::") == std::string_view::npos) continue;
      return true;
    }
    if (before == '-' || after == '(' || w.ends_with("::") || code.compare(next, 2, "->") == 0) continue;
    if (w.size() > 1 && w.front() == 'v' && std::all_of(w.begin() + 1, w.end(), [](char d) { return std::isdigit(static_cast<unsigned char>(d)); }))
      continue;
    if (is_grammar_word(w) || is_compile_time_token(w) || lexer::is_builtin(w) || known(w)) continue;
    return true;
  }
  return false;
}

// A region of the text [start, end) and what holds there.
struct Region {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string name;
};

// Whether the operand of a dereference is plainly a string: a literal, a
// join of one or a name built from `__PACKAGE__`.
bool is_plain_string(const Node& n, unsigned depth = 0) {
  if (depth > 32) return false;
  if (n.kind.is<k::String>() || n.kind.is<k::Heredoc>()) return true;
  if (const auto* id = n.kind.get_if<k::Identifier>()) return id->name == "__PACKAGE__";
  if (const auto* b = n.kind.get_if<k::Binary>())
    return (b->op == "." || b->op == "x") && ((b->left && is_plain_string(*b->left, depth + 1)) ||
                                              (b->right && is_plain_string(*b->right, depth + 1)));
  if (const auto* f = n.kind.get_if<k::FunctionCall>()) return f->name == "join" || f->name == "sprintf";
  if (const auto* b = n.kind.get_if<k::Block>())
    return b->statements.size() == 1 && is_plain_string(b->statements.front(), depth + 1);
  if (const auto* s = n.kind.get_if<k::ExpressionStatement>()) return s->expression && is_plain_string(*s->expression, depth + 1);
  return false;
}

class StrictReader {
 public:
  StrictReader(std::string_view text, const Node& root) : text_(text), root_(root) {}

  std::optional<std::size_t> run() {
    struct Frame {
      const Node* node;
      const Node* parent;
      const Node* grandparent;
    };
    std::vector<Frame> stack{{&root_, nullptr, nullptr}};
    std::vector<const Node*> children;
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      if (auto at = visit(*f.node, f.parent, f.grandparent)) return at;
      children.clear();
      f.node->for_each_child([&](const Node& c) { children.push_back(&c); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, f.node, f.parent});
    }
    return undeclared_variable();
  }

 private:
  // The package in effect at `at`: the innermost (latest) region holding it.
  std::string package_at(std::size_t at) const {
    const Region* best = nullptr;
    for (const auto& r : packages_)
      if (r.start <= at && at < r.end && (!best || r.start >= best->start)) best = &r;
    return best ? best->name : "main";
  }

  bool excused(const std::vector<Region>& regions, std::size_t at) const {
    return std::any_of(regions.begin(), regions.end(), [&](const Region& r) { return r.start <= at && at < r.end; });
  }

  // Whether perl knows `w` as a sub at `at`: declared, imported or a
  // constant made before it, in the package then in effect.
  bool known_sub(std::string_view w, std::size_t at) const {
    std::string name(w);
    if (name.starts_with("::")) name = "main" + name;
    else if (name.find("::") == std::string::npos) name = package_at(at) + "::" + name;
    const auto found = subs_.find(name);
    return found != subs_.end() && found->second <= at;
  }

  void declare(const std::string& name, std::size_t at) {
    std::string full = name.find("::") == std::string::npos ? package_at(at) + "::" + name : name;
    if (full.starts_with("::")) full = "main" + full;
    const auto [it, added] = subs_.emplace(full, at);
    if (!added) it->second = std::min(it->second, at);
  }

  // A variable strict vars lets pass undeclared: punctuation and digit
  // names, `$a` and `$b`, caret names and the few perl keeps in main.
  static bool perl_exempt(char sigil, std::string_view name) {
    static constexpr std::array<std::string_view, 9> kMain = {"ENV",   "INC",    "ARGV",   "ARGVOUT", "SIG",
                                                              "STDIN", "STDOUT", "STDERR", "_"};
    if (name.empty() || !is_word_start(name.front()) || name.front() == '^') return true;
    if (sigil == '$' && (name == "a" || name == "b")) return true;
    return std::find(kMain.begin(), kMain.end(), name) != kMain.end();
  }

  // The first use of a variable declared nowhere in the file (by `my`,
  // `our`, `state`, `use vars`, a signature or an import list): the scope
  // analysis lets some pass that perl rejects under strict vars (`@EXPORT`
  // assigned without `our`, a name a loaded module might export).
  std::optional<std::size_t> undeclared_variable() const {
    std::optional<std::size_t> first;
    for (const auto& [at, sigil, name] : variable_uses_) {
      if (first && *first <= at) continue;
      if (perl_exempt(sigil, name) || excused(no_strict_vars_, at)) continue;
      if (english_ && std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }))
        continue;
      const auto found = declared_.find(name);
      if (found != declared_.end() && found->second.find(sigil) != std::string::npos) continue;
      first = at;
    }
    return first;
  }

  void declare_variable(char sigil, std::string_view name) {
    std::string& sigils = declared_[std::string(name)];
    if (sigils.find(sigil) == std::string::npos) sigils += sigil;
  }

  // The variables of a declaration or signature below `node`: declared, and
  // no use of their own.
  void declare_below(const Node& node) {
    std::vector<const Node*> pending{&node};
    while (!pending.empty()) {
      const Node* n = pending.back();
      pending.pop_back();
      if (const auto* v = n->kind.get_if<k::Variable>()) {
        if (!v->sigil.empty()) declare_variable(v->sigil.front(), v->name);
        declared_nodes_.insert(n);
      }
      n->for_each_child([&](const Node& c) { pending.push_back(&c); });
    }
  }

  void variable_use(const Node& node, const k::Variable& v, const Node* parent, std::size_t at) {
    if (v.sigil.empty() || declared_nodes_.contains(&node))
      return;
    char sigil = v.sigil.front();
    std::string_view name = v.name;
    if (sigil != '$' && sigil != '@' && sigil != '%') return;
    if (name.starts_with("#")) {
      sigil = '@';
      name.remove_prefix(1);
    }
    if (name.size() > 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
    if (name.find("::") != std::string_view::npos || name.find('\'') != std::string_view::npos) return;
    if (const auto* b = parent ? parent->kind.get_if<k::Binary>() : nullptr; b && b->left.get() == &node) {
      if (b->op == "[]") sigil = '@';
      if (b->op == "{}") sigil = '%';
    }
    variable_uses_.push_back({at, sigil, std::string(name)});
  }

  SeenVariable seen_at(std::size_t at) {
    return [this, at](char sigil, std::string_view name) {
      if (name.find("::") == std::string_view::npos) variable_uses_.push_back({at, sigil, std::string(name)});
    };
  }

  KnownWord known_at(std::size_t at) const {
    return [this, at](std::string_view w) { return known_sub(w, at); };
  }

  // The names a `use` list makes known: `use constant` names, `use subs`
  // names, and the plain words an import list asks for (Exporter dies at
  // compile time on a name it does not export, so a file perl compiles
  // has them).
  void use_statement(const Node& node, const k::Use& u) {
    static constexpr std::array<std::string_view, 12> kNoSubs = {
        "strict", "warnings", "lib", "parent", "base", "feature", "utf8", "vars", "if", "fields", "overload", "open"};
    const std::size_t at = node.location.end;
    std::string args;
    for (const auto& a : u.args) (args += a) += ' ';
    if (u.module == "constant") {
      // `use constant NAME => ...` or `use constant { A => ..., B => ... }`.
      if (!u.args.empty() && !u.args.front().empty() && u.args.front().front() != '{') {
        std::string_view first = u.args.front();
        if (first.size() > 1 && (first.front() == '\'' || first.front() == '"')) first = first.substr(1, first.size() - 2);
        if (is_simple_word(first)) declare(std::string(first), at);
        return;
      }
      const std::string_view list = args;
      for (std::size_t p = list.find("=>"); p != std::string_view::npos; p = list.find("=>", p + 2)) {
        std::size_t e = p;
        while (e > 0 && is_blank(list[e - 1])) --e;
        if (e > 0 && (list[e - 1] == '\'' || list[e - 1] == '"')) --e;
        std::size_t s = e;
        while (s > 0 && is_word_char(list[s - 1])) --s;
        if (is_simple_word(list.substr(s, e - s))) declare(std::string(list.substr(s, e - s)), at);
      }
      return;
    }
    if (std::find(kNoSubs.begin(), kNoSubs.end(), u.module) != kNoSubs.end()) return;
    // Every word of the list but the tags, the version and the module's
    // switches (`-strict`).
    const std::string_view list = args;
    for (std::size_t p = 0; p < list.size();) {
      if (!is_word_start(list[p])) {
        ++p;
        continue;
      }
      const std::size_t s = p;
      while (p < list.size() && is_word_char(list[p])) ++p;
      const bool tagged = s > 0 && (list[s - 1] == ':' || list[s - 1] == '-' || list[s - 1] == '!' ||
                                    list[s - 1] == '$' || list[s - 1] == '@' || list[s - 1] == '%' || list[s - 1] == '&');
      const std::string_view w = list.substr(s, p - s);
      if (!tagged && w != "qw" && (p >= list.size() || list[p] != ':')) declare(std::string(w), at);
    }
  }

  std::optional<std::size_t> visit(const Node& node, const Node* parent, const Node* grandparent) {
    const std::size_t at = node.location.start;
    if (const auto* p = node.kind.get_if<k::Package>()) {
      if (p->block) packages_.push_back({p->block->location.start, p->block->location.end, p->name});
      else packages_.push_back({at, parent ? parent->location.end : text_.size(), p->name});
      return std::nullopt;
    }
    if (const auto* c = node.kind.get_if<k::Class>()) {
      packages_.push_back({at, c->body ? c->body->location.end : node.location.end, c->name});
      return std::nullopt;
    }
    if (const auto* n = node.kind.get_if<k::No>()) {
      if (n->module != "strict") return std::nullopt;
      std::string args;
      for (const auto& a : n->args) args += a;
      const std::size_t end = parent ? parent->location.end : text_.size();
      const bool all = args.find_first_not_of(" \t\n()") == std::string::npos;
      if (all || args.find("subs") != std::string::npos) no_strict_subs_.push_back({node.location.end, end, {}});
      if (all || args.find("refs") != std::string::npos) no_strict_refs_.push_back({node.location.end, end, {}});
      if (all || args.find("vars") != std::string::npos) no_strict_vars_.push_back({node.location.end, end, {}});
      return std::nullopt;
    }
    if (const auto* u = node.kind.get_if<k::Use>()) {
      // The list is compiled under the pragma too: `use base Exporter;`.
      const std::string_view source = text_.substr(std::min(at, text_.size()),
                                                   std::min(node.location.end, text_.size()) - std::min(at, text_.size()));
      if (u->module != "strict" && !excused(no_strict_subs_, at) && !u->args.empty()) {
        const std::size_t list = source.find(u->module);
        if (list != std::string_view::npos &&
            snippet_has_bareword(source.substr(list + u->module.size()), known_at(at), 0))
          return at;
      }
      use_statement(node, *u);
      if (u->module == "English") english_ = true;
      if (u->module == "Config") declare_variable('%', "Config");
      // `use vars qw($x)`, `use FindBin qw($Bin)`: the listed variables.
      for (const auto& a : u->args)
        for (std::size_t p = 0; p + 1 < a.size(); ++p)
          if ((a[p] == '$' || a[p] == '@' || a[p] == '%') && is_word_start(a[p + 1])) {
            std::size_t e = p + 1;
            while (e < a.size() && is_word_char(a[e])) ++e;
            declare_variable(a[p], std::string_view(a).substr(p + 1, e - p - 1));
            p = e - 1;
          }
      return std::nullopt;
    }
    if (const auto* s = node.kind.get_if<k::Subroutine>()) {
      if (s->name) declare(*s->name, node.location.end);
      return std::nullopt;
    }
    if (const auto* d = node.kind.get_if<k::VariableDeclaration>()) {
      if (d->variable && (d->declarator == "my" || d->declarator == "our" || d->declarator == "state"))
        declare_below(*d->variable);
      return std::nullopt;
    }
    if (const auto* d = node.kind.get_if<k::VariableListDeclaration>()) {
      if (d->declarator == "my" || d->declarator == "our" || d->declarator == "state")
        for (const auto& v : d->variables) declare_below(v);
      return std::nullopt;
    }
    if (node.kind.is<k::Signature>()) {
      declare_below(node);
      return std::nullopt;
    }
    if (const auto* v = node.kind.get_if<k::Variable>()) {
      variable_use(node, *v, parent, at);
      return std::nullopt;
    }
    if (const auto* id = node.kind.get_if<k::Identifier>()) {
      if (excused(no_strict_subs_, at) || bareword_allowed(node, id->name, parent, grandparent)) return std::nullopt;
      return at;
    }
    if (const auto* s = node.kind.get_if<k::String>()) {
      // `Foo::Bar => 1`: `=>` quotes a simple word only.
      if (excused(no_strict_subs_, at)) return std::nullopt;
      const std::size_t end = std::min(node.location.end, text_.size());
      const std::string_view source = text_.substr(std::min(at, end), end - std::min(at, end));
      if (is_qualified_word(source) && !source.ends_with("::")) {
        std::size_t next = end;
        while (next < text_.size() && is_blank(text_[next])) ++next;
        if (text_.compare(next, 2, "=>") == 0) return at;
      }
      const SeenVariable seen = seen_at(at);
      if (s->interpolated && interpolation_has_bareword(s->value, known_at(at), 0, &seen)) return at;
      return std::nullopt;
    }
    if (const auto* h = node.kind.get_if<k::Heredoc>()) {
      const SeenVariable seen = seen_at(at);
      if (h->interpolated && !h->command && !excused(no_strict_subs_, at) &&
          interpolation_has_bareword(h->content, known_at(at), 0, &seen))
        return at;
      return std::nullopt;
    }
    const SeenVariable seen = seen_at(at);
    if (excused(no_strict_subs_, at)) {
      // Patterns below are read for barewords only.
    } else if (const auto* m = node.kind.get_if<k::Match>()) {
      if (interpolation_has_bareword(m->pattern, known_at(at), 0, &seen)) return at;
    } else if (const auto* r = node.kind.get_if<k::Regex>()) {
      if (interpolation_has_bareword(r->pattern, known_at(at), 0, &seen)) return at;
      if (r->replacement && interpolation_has_bareword(*r->replacement, known_at(at), 0, &seen)) return at;
    } else if (const auto* sub = node.kind.get_if<k::Substitution>()) {
      if (interpolation_has_bareword(sub->pattern, known_at(at), 0, &seen)) return at;
      // With `e` the replacement is code.
      const bool code = sub->modifiers.find('e') != std::string::npos;
      if (code ? snippet_has_bareword(sub->replacement, known_at(at), 0)
               : interpolation_has_bareword(sub->replacement, known_at(at), 0, &seen))
        return at;
    }
    if (excused(no_strict_refs_, at)) return std::nullopt;
    if (const auto* g = node.kind.get_if<k::Typeglob>()) {
      // `*{"name"}`, `*{$class . "::x"}`, `*$name`: a glob looked up by an
      // expression, which is most often a name (a glob reference there
      // would pass, but the text cannot tell).
      if (g->name.starts_with("{") || g->name.starts_with("$")) return at;
      return std::nullopt;
    }
    if (const auto* u = node.kind.get_if<k::Unary>()) {
      const bool deref = u->op == "&{}" || u->op == "${}" || u->op == "@{}" || u->op == "%{}" || u->op == "*{}" ||
                         u->op == "$#{}";
      if (!deref || !u->operand || !is_plain_string(*u->operand)) return std::nullopt;
      // `\&{"name"}` and `defined &{"name"}` are allowed under strict refs.
      if (u->op == "&{}" && parent) {
        if (const auto* pu = parent->kind.get_if<k::Unary>(); pu && pu->op == "\\") return std::nullopt;
        if (const auto* pf = parent->kind.get_if<k::FunctionCall>(); pf && (pf->name == "defined" || pf->name == "exists"))
          return std::nullopt;
      }
      return at;
    }
    return std::nullopt;
  }

  bool bareword_allowed(const Node& node, std::string_view w, const Node* parent, const Node* grandparent) const {
    (void)grandparent;
    const std::size_t at = node.location.start;
    // The parser's implicit `$_` operand of a match or substitution.
    if (w.empty() || w.starts_with('$') || node.location.start == node.location.end) return true;
    if (w.ends_with("::") || is_compile_time_token(w)) return true;
    if (w.starts_with("CORE::") && !w.starts_with("CORE::GLOBAL::") && lexer::is_builtin(w.substr(6))) return true;
    if (parent) {
      if (const auto* m = parent->kind.get_if<k::MethodCall>(); m && m->object.get() == &node) return true;
      if (const auto* b = parent->kind.get_if<k::Binary>();
          b && (b->op == "{}" || b->op == "->{}") && b->right.get() == &node && is_simple_word(w))
        return true;
      if (const auto* u = parent->kind.get_if<k::Unary>(); u && (u->op == "-" || is_file_test(u->op))) return true;
      if (parent->kind.is<k::Goto>()) return true;
      if (const auto* ic = parent->kind.get_if<k::IndirectCall>(); ic && ic->object.get() == &node) {
        // `print FH ...`; `new Foo` when no sub `new` is known there.
        if (takes_handle(ic->method, 0)) return true;
        if (ic->method == "new" && !known_sub("new", at)) return true;
        return false;
      }
      if (const auto* f = parent->kind.get_if<k::FunctionCall>()) {
        if (f->name == "require") return true;
        for (std::size_t i = 0; i < f->args.size() && i < 2; ++i)
          if (&f->args[i] == &node && takes_handle(f->name, i)) return true;
      }
    }
    if (lexer::is_builtin(w)) return true;
    return known_sub(w, at);
  }

  std::string_view text_;
  const Node& root_;
  std::vector<Region> packages_;
  std::vector<Region> no_strict_subs_;
  std::vector<Region> no_strict_refs_;
  std::vector<Region> no_strict_vars_;
  std::vector<std::tuple<std::size_t, char, std::string>> variable_uses_;
  std::map<std::string, std::string, std::less<>> declared_;
  std::unordered_set<const Node*> declared_nodes_;
  bool english_ = false;
  std::map<std::string, std::size_t, std::less<>> subs_;
};

} // namespace

std::optional<std::size_t> strict_hazard(std::string_view text, const parser::Node& root) {
  return StrictReader(text, root).run();
}

} // namespace vandrel::ide::code_actions
