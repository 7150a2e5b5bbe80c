// Selection refactorings and document actions (see refactorings.hpp).
#include "ide/code_actions/refactorings.hpp"

#include "base/text.hpp"
#include "ide/code_actions/statement_refactorings.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "lexer/builtins.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace vandrel::ide::code_actions {

namespace k = parser::kinds;

namespace {

bool is_word(char c) { return is_word_char(c); }

// Whether `$name` is written anywhere in the text (as a scalar, or as the
// element of an array or hash of that name).
bool scalar_name_taken(std::string_view text, std::string_view name) { return has_whole_word(text, name); }

std::string free_name(std::string_view text, const std::string& base) {
  if (!scalar_name_taken(text, base)) return base;
  for (int n = 2;; ++n) {
    const std::string candidate = base + std::to_string(n);
    if (!scalar_name_taken(text, candidate)) return candidate;
  }
}

bool scalar_op(std::string_view op) {
  static constexpr std::string_view kOps[] = {"+",  "-",  "*",  "/",  "%",  "**", ".",  "==", "!=", "<",  ">",
                                              "<=", ">=", "<=>", "eq", "ne", "lt", "gt", "le", "ge", "cmp", "&",
                                              "|",  "^",  "<<", ">>"};
  return std::find(std::begin(kOps), std::end(kOps), op) != std::end(kOps);
}

std::string suggested_name(const parser::Node& node) {
  if (const auto* b = node.kind.get_if<k::Binary>()) {
    const std::string& op = b->op;
    if (op == "&&" || op == "||" || op == "or" || op == "and") return "condition";
    if (op == "==" || op == "!=" || op == "<=" || op == ">=" || op == "<" || op == ">") return "is_valid";
    if (op == "." || op == "x") return "str";
    if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") return "result";
    return "value";
  }
  if (node.kind.is<k::Ternary>() || node.kind.is<k::Unary>()) return "extracted";
  if (const auto* f = node.kind.get_if<k::FunctionCall>()) {
    const std::string& n = f->name;
    if (n == "join") return "joined";
    if (n == "length") return "len";
    return "result";
  }
  if (const auto* m = node.kind.get_if<k::MethodCall>()) {
    const std::string& n = m->method;
    if (n == "new") return "instance";
    if (n == "get" || n == "fetch") return "value";
    if (n == "copy" || n == "clone") return "copy";
    if (n == "find" || n == "search" || n == "lookup") return "found";
    if (n == "size" || n == "count" || n == "length") return "count";
    if (n == "name" || n == "get_name") return "name";
    return "result";
  }
  return "value";
}

std::string shown(std::string_view code) {
  // Counted in characters: cut after 27 of them when there are 31 or more.
  std::size_t chars = 0, cut = code.size();
  for (std::size_t i = 0; i < code.size(); ++i) {
    if ((static_cast<unsigned char>(code[i]) & 0xC0) == 0x80) continue;
    if (chars == 27) cut = i;
    ++chars;
  }
  if (chars < 31) return std::string(code);
  return std::string(code.substr(0, cut)) + "...";
}

// Whether the node always yields one value, whatever its context.
bool always_scalar(const parser::Node& node) {
  if (const auto* b = node.kind.get_if<k::Binary>()) return scalar_op(b->op);
  if (const auto* u = node.kind.get_if<k::Unary>()) return u->op == "!" || u->op == "-" || u->op == "not" || u->op == "~";
  if (const auto* f = node.kind.get_if<k::FunctionCall>())
    return f->name == "join" || f->name == "length" || f->name == "scalar" || f->name == "defined" ||
           f->name == "sprintf" || f->name == "lc" || f->name == "uc" || f->name == "ref" || f->name == "abs" ||
           f->name == "int";
  return false;
}

// Whether a call's arguments are plain values, evaluated once before it
// runs: not the container or element that `delete`, `keys`, `push` or
// `chomp` act on, not what `map`, `grep` and `sort` evaluate per element,
// not the code of `eval` and `do`.
bool args_are_values(std::string_view name) {
  static constexpr std::string_view kNot[] = {"delete", "exists", "defined", "undef",  "keys",  "values", "each",
                                              "local",  "push",   "pop",     "shift",  "unshift", "splice", "chomp",
                                              "chop",   "lock",   "tie",     "tied",   "untie", "map",    "grep",
                                              "sort",   "eval",   "do"};
  return std::find(std::begin(kNot), std::end(kNot), name) == std::end(kNot);
}

bool is_call(const parser::Node& node) {
  return node.kind.is<k::FunctionCall>() || node.kind.is<k::MethodCall>() || node.kind.is<k::IndirectCall>();
}

// Brackets closed in order, `$]`, `$)`, `$(` and `$[` read as variables or,
// with `as_brackets`, as brackets.
bool balanced_reading(std::string_view code, bool as_brackets) {
  std::string open;
  base::QuoteState quotes;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (!quotes.outside(c)) continue;
    if (!as_brackets && i > 0 && code[i - 1] == '$' && (c == ']' || c == ')' || c == '(' || c == '[') &&
        (i < 2 || code[i - 2] != '$'))
      continue;
    if (c == '(' || c == '[' || c == '{') {
      open += c;
    } else if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open.empty() || open.back() != want) return false;
      open.pop_back();
    }
  }
  return open.empty() && !quotes.open();
}

// Balanced whichever way `$]` reads: a variable in `($] > 5)`, the end of
// a quote in `qw$Id: ... $)`.
bool balanced(std::string_view code) { return balanced_reading(code, false) && balanced_reading(code, true); }

// An operator binding looser than `=`: `my $x = A and B` would assign A.
bool binds_looser_than_assignment(const parser::Node& n) {
  if (const auto* b = n.kind.get_if<k::Binary>())
    return b->op == "and" || b->op == "or" || b->op == "xor" || b->op == "," || b->op == "=>";
  if (const auto* u = n.kind.get_if<k::Unary>()) return u->op == "not";
  return false;
}

bool declares(const parser::Node& n) {
  if (n.kind.is<k::VariableDeclaration>() || n.kind.is<k::VariableListDeclaration>()) return true;
  bool found = false;
  n.for_each_child([&](const parser::Node& c) { found = found || declares(c); });
  return found;
}

// Whether `word` stands in `code` as a whole identifier (interpolated in
// a string too).
bool mentions_word(std::string_view code, std::string_view word) {
  const auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t p = code.find(word); p != std::string_view::npos; p = code.find(word, p + 1)) {
    const bool left = p == 0 || !ident(code[p - 1]);
    const bool right = p + word.size() >= code.size() || !ident(code[p + word.size()]);
    if (left && right) return true;
  }
  return false;
}

// What the walk knows of where an expression sits in its statement.
struct Context {
  const parser::Node* statement = nullptr;
  bool once = false;   // evaluated once, unconditionally, when the statement runs
  bool scalar = false; // in scalar context
};

class ExtractWalk {
 public:
  ExtractWalk(std::string_view text, std::size_t start, std::size_t end, std::vector<CodeAction>& out)
      : text_(text), start_(start), end_(end), out_(out) {}

  // `scope_end`: where the block holding the statements ends, so the new
  // variable's scope is known.
  void statements(const k::NodeList& list, std::size_t scope_start, std::size_t scope_end) {
    const std::size_t outer_start = scope_start_, outer_end = scope_end_, outer_floor = floor_;
    scope_start_ = std::min(scope_start, text_.size());
    scope_end_ = std::max(scope_start_, std::min(scope_end, text_.size()));
    floor_ = scope_start_;
    for (const parser::Node& s : list) {
      statement(s);
      floor_ = std::max(floor_, std::min(s.location.end, text_.size()));
    }
    scope_start_ = outer_start;
    scope_end_ = outer_end;
    floor_ = outer_floor;
  }

 private:
  void statement(const parser::Node& s) {
    if (s.location.end < start_ || s.location.start > end_) return;
    const parser::Node* inner = &s;
    if (const auto* e = s.kind.get_if<k::ExpressionStatement>(); e && e->expression) inner = e->expression.get();
    const Context top{&s, true, false};
    if (const auto* d = inner->kind.get_if<k::VariableDeclaration>()) {
      const auto* var = d->variable ? d->variable->kind.get_if<k::Variable>() : nullptr;
      const bool scalar_var = var && var->sigil == "$";
      // A `state` initializer runs once; moved out, it would run each time.
      if (d->initializer && d->declarator != "state") {
        // `our $x = defined $x ? ...` reads the variable it declares, which
        // is undeclared above the statement.
        if (d->declarator == "our") declared_ = var ? var->name : "*";
        expr(*d->initializer, {&s, true, scalar_var}, false);
        declared_.clear();
      }
    } else if (const auto* a = inner->kind.get_if<k::Assignment>()) {
      const auto* v = a->lhs ? a->lhs->kind.get_if<k::Variable>() : nullptr;
      // `$x ||= f()->{a}` calls f only while $x is false: moved ahead, the
      // call would run (and may die) every time.
      const bool always = a->op != "||=" && a->op != "&&=" && a->op != "//=";
      if (a->rhs && v) expr(*a->rhs, {&s, always, v->sigil == "$"}, false);
    } else if (const auto* i = inner->kind.get_if<k::If>()) {
      if (i->condition) {
        // `unless (...)` reads as the negated condition spanning the
        // keyword: only the condition inside is code of its own.
        const parser::Node* condition = i->condition.get();
        if (const auto* u = condition->kind.get_if<k::Unary>(); u && u->operand && i->keyword == "unless")
          condition = u->operand.get();
        expr(*condition, {&s, true, true}, false);
      }
      block(i->then_branch.get());
      for (const auto& [c, b] : i->elsif_branches) block(&b);
      block(i->else_branch.get());
    } else if (const auto* w = inner->kind.get_if<k::While>()) {
      block(w->body.get());
    } else if (const auto* f = inner->kind.get_if<k::For>()) {
      block(f->body.get());
    } else if (const auto* fe = inner->kind.get_if<k::Foreach>()) {
      block(fe->body.get());
    } else if (const auto* sub = inner->kind.get_if<k::Subroutine>()) {
      block(sub->body.get());
    } else if (const auto* b = inner->kind.get_if<k::Block>()) {
      statements(b->statements, inner->location.start, inner->location.end);
    } else if (inner != &s || s.kind.is<k::ExpressionStatement>()) {
      // A statement made of one expression: its parts, never the whole.
      expr(*inner, top, true);
    }
  }

  void block(const parser::Node* b) {
    if (!b) return;
    if (const auto* blk = b->kind.get_if<k::Block>()) statements(blk->statements, b->location.start, b->location.end);
  }

  void expr(const parser::Node& n, Context c, bool whole_statement) {
    if (n.location.end < start_ || n.location.start > end_) return;
    const bool candidate = n.kind.is<k::Binary>() || n.kind.is<k::Ternary>() || n.kind.is<k::Unary>() ||
                           n.kind.is<k::MethodCall>() || n.kind.is<k::FunctionCall>();
    if (candidate && !whole_statement && n.location.end >= end_ && c.once && (c.scalar || always_scalar(n)))
      offer(n, c);
    if (const auto* b = n.kind.get_if<k::Binary>()) {
      const bool short_circuit = b->op == "&&" || b->op == "||" || b->op == "//" || b->op == "and" || b->op == "or";
      const bool element = b->op == "{}" || b->op == "[]" || b->op == "->";
      const bool scalar_operands = scalar_op(b->op) || short_circuit;
      if (b->left) expr(*b->left, {c.statement, c.once && !element, scalar_operands}, false);
      if (b->right) expr(*b->right, {c.statement, c.once && !short_circuit && !element, scalar_operands}, false);
    } else if (const auto* f = n.kind.get_if<k::FunctionCall>()) {
      if (!args_are_values(f->name)) return;
      // Arguments are evaluated once but in list context, except for the
      // builtins that read one scalar.
      const bool one_scalar = f->args.size() == 1 && (f->name == "length" || f->name == "defined" ||
                                                     f->name == "lc" || f->name == "uc" || f->name == "abs");
      for (const parser::Node& a : f->args) expr(a, {c.statement, c.once, one_scalar}, false);
    } else if (const auto* m = n.kind.get_if<k::MethodCall>()) {
      if (m->object) expr(*m->object, {c.statement, c.once, true}, false);
      for (const parser::Node& a : m->args) expr(a, {c.statement, c.once, false}, false);
    }
  }

  // Nothing of the statement that runs before the expression may call
  // anything or declare a variable: moving the expression ahead of them
  // would change what it sees.
  bool runs_first(const parser::Node& statement, const parser::Node& n) const {
    bool ok = true;
    const auto visit = [&](const auto& self, const parser::Node& x) -> void {
      if (!ok || x.location.start >= n.location.start) return;
      if (x.location.end <= n.location.start) {
        if (is_call(x) || (&x != &statement && (x.kind.is<k::VariableDeclaration>() ||
                                                x.kind.is<k::VariableListDeclaration>()))) {
          ok = false;
          return;
        }
      }
      if (&x != &statement && x.kind.is<k::Assignment>() && x.location.end <= n.location.start) ok = false;
      x.for_each_child([&](const parser::Node& ch) { self(self, ch); });
    };
    visit(visit, statement);
    return ok;
  }

  static bool starts_heredoc(std::string_view code) {
    for (std::size_t at = code.find("<<"); at != std::string_view::npos; at = code.find("<<", at + 2)) {
      const char c = at + 2 < code.size() ? code[at + 2] : ' ';
      if (c == '"' || c == '\'' || c == '`' || c == '~' || c == '_' || std::isalpha(static_cast<unsigned char>(c)))
        return true;
    }
    return false;
  }

  // The last ";" before `pos` that ends code on its line: one inside a
  // comment or a string of that line would put the new `my` there.
  std::size_t code_semicolon_before(std::size_t pos) const {
    for (std::size_t p = pos; p > 0;) {
      const std::size_t semi = text_.substr(0, p).rfind(';');
      if (semi == std::string_view::npos) break;
      const std::size_t ls = line_start_of(text_, semi);
      const std::string code = strip_strings_and_comments(text_.substr(ls, semi + 1 - ls));
      if (!code.empty() && code.back() == ';') return semi;
      p = semi;
    }
    return std::string_view::npos;
  }

  void offer(const parser::Node& n, const Context& c) {
    if (n.location.end > text_.size() || !runs_first(*c.statement, n)) return;
    const std::string_view code = text_.substr(n.location.start, n.location.end - n.location.start);
    // A heredoc's body follows its line: moved to another line, the body
    // would swallow the lines between.
    if (starts_heredoc(code)) return;
    // A span that opens or closes a bracket it does not hold is no whole
    // expression; a declaration inside would change its scope.
    if (!balanced(code) || declares(n) || binds_looser_than_assignment(n)) return;
    if (!declared_.empty() && (declared_ == "*" || mentions_word(code, declared_))) return;
    const std::size_t s = c.statement->location.start;
    // Free in the whole block: the new `my` hides nothing the block reads
    // and repeats no declaration of it.
    const std::string name =
        free_name(text_.substr(scope_start_, scope_end_ - scope_start_), "$" + suggested_name(n));
    // After the last ";" before the expression and one line break, as long
    // as only blanks and comments stand between there and the statement.
    std::size_t at = 0;
    const std::size_t semi = code_semicolon_before(n.location.start);
    if (semi != std::string_view::npos) at = semi + 1;
    // A ";" that reads as code on its own line may still lie inside a
    // string of an earlier statement spanning lines: never go back past
    // the end of the statement before.
    if (at < floor_) {
      at = floor_;
      if (at < text_.size() && text_[at] == ';') ++at;
    }
    if (at < text_.size() && text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') at += 2;
    else if (at < text_.size() && (text_[at] == '\n' || text_[at] == '\r')) at += 1;
    std::string inserted;
    bool between_blank = at <= s;
    if (between_blank) {
      for (std::size_t p = at; p < s;) {
        const std::size_t le = std::min(line_end_of(text_, p), s);
        if (!base::trim(strip_strings_and_comments(text_.substr(p, le - p))).empty()) {
          between_blank = false;
          break;
        }
        p = le + 1;
      }
    }
    if (between_blank) {
      const std::size_t ls = line_start_of(text_, at);
      std::size_t ie = ls;
      while (ie < text_.size() && (text_[ie] == ' ' || text_[ie] == '\t')) ++ie;
      inserted = std::string(text_.substr(ls, ie - ls)) + "my " + name + " = " + std::string(code) + ";\n";
    } else {
      at = s;
      inserted = "my " + name + " = " + std::string(code) + "; ";
    }
    if (!seen_.insert({at, inserted}).second) return;
    CodeAction a;
    a.title = "Extract '" + shown(code) + "' to variable";
    a.kind = CodeActionKind::RefactorExtract;
    a.edits = {{at, at, inserted}, {n.location.start, n.location.end, name}};
    out_.push_back(std::move(a));
  }

  std::string_view text_;
  std::size_t start_, end_;
  std::vector<CodeAction>& out_;
  std::set<std::pair<std::size_t, std::string>> seen_;
  std::size_t scope_start_ = 0;
  // The name an `our` declaration whose initializer is walked declares
  // ("*" when it is not a plain variable); empty elsewhere.
  std::string declared_;
  // Where the statement being walked may have code of its own from: the
  // end of the one before it, or the start of its block.
  std::size_t floor_ = 0;
  std::size_t scope_end_ = 0;
};

// Whether the file turns subroutine signatures on before `at`.
bool signatures_enabled(std::string_view text, std::size_t at) {
  const std::string_view head = text.substr(0, std::min(at, text.size()));
  std::size_t p = 0;
  while (p < head.size()) {
    const std::size_t le = line_end_of(head, p);
    const std::string_view line = base::trim(head.substr(p, le - p));
    if (line.substr(0, 4) == "use ") {
      if (line.find("signatures") != std::string_view::npos) return true;
      std::string_view v = base::trim(line.substr(4));
      if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
      if (v.substr(0, 2) == "5.") {
        std::size_t q = 2;
        int minor = 0;
        std::string digits;
        while (q < v.size() && std::isdigit(static_cast<unsigned char>(v[q]))) digits += v[q++];
        // 5.036 (three digits) or v5.36.
        if (digits.size() >= 3 && line.find("v5.") == std::string_view::npos) digits = digits.substr(0, 3);
        minor = digits.empty() ? 0 : std::stoi(digits.substr(0, 3));
        if (minor >= 36) return true;
      }
    }
    p = le + 1;
  }
  return false;
}

void collect_calls(const parser::Node& n, const std::string& name, std::vector<const parser::Node*>& out) {
  if (const auto* f = n.kind.get_if<k::FunctionCall>()) {
    const std::string& fn = f->name;
    if (fn == name || (fn.size() > name.size() + 2 && fn.ends_with("::" + name))) out.push_back(&n);
  }
  n.for_each_child([&](const parser::Node& c) { collect_calls(c, name, out); });
}

void signature_actions(std::string_view text, const parser::Node& root, const parser::Node& n, std::size_t start,
                       std::size_t end, std::vector<CodeAction>& out) {
  if (n.location.end < start || n.location.start > end) return;
  if (const auto* sub = n.kind.get_if<k::Subroutine>()) {
    const auto* sig = sub->signature ? sub->signature->kind.get_if<k::Signature>() : nullptr;
    // Where signatures are on, an empty "()" read as a prototype is an
    // empty signature.
    const auto* proto = sub->prototype ? sub->prototype->kind.get_if<k::Prototype>() : nullptr;
    const bool empty_list = !sig && !sub->signature && proto && base::trim(proto->content).empty();
    const bool no_params = empty_list || (sig && sig->parameters.empty());
    if (sub->name && (sig || empty_list) && signatures_enabled(text, n.location.start) &&
        (no_params || !sig->parameters.back().kind.is<k::SlurpyParameter>()) &&
        !scalar_name_taken(text.substr(n.location.start, std::min(n.location.end, text.size()) - n.location.start),
                           "$options")) {
      // The signature's closing parenthesis: the first ")" at depth 0 after
      // the "(" that opens it.
      const std::size_t open = text.find('(', sub->name_span ? sub->name_span->end : n.location.start);
      const std::size_t brace = text.find('{', sub->name_span ? sub->name_span->end : n.location.start);
      std::optional<std::size_t> close;
      if (open != std::string_view::npos && open < brace) {
        if (const auto m = find_matching_parenthesis(text.substr(open))) close = open + *m;
      }
      std::vector<const parser::Node*> calls;
      collect_calls(root, *sub->name, calls);
      bool all_parenthesised = true;
      for (const auto* c : calls)
        if (c->location.end == 0 || c->location.end > text.size() || text[c->location.end - 1] != ')')
          all_parenthesised = false;
      if (close && all_parenthesised) {
        CodeAction a;
        a.title = "Add parameter to signature";
        a.kind = CodeActionKind::RefactorRewrite;
        a.edits.push_back({*close, *close, no_params ? "$options = {}" : ", $options = {}"});
        for (const auto* c : calls) {
          const std::size_t p = c->location.end - 1;
          const auto* f = c->kind.get_if<k::FunctionCall>();
          a.edits.push_back({p, p, f->args.empty() ? "{}" : ", {}"});
        }
        out.push_back(std::move(a));
      }
    }
  }
  if (const auto* p = n.kind.get_if<k::Program>()) {
    for (const auto& s : p->statements) signature_actions(text, root, s, start, end, out);
  } else if (const auto* b = n.kind.get_if<k::Block>()) {
    for (const auto& s : b->statements) signature_actions(text, root, s, start, end, out);
  } else if (const auto* e = n.kind.get_if<k::ExpressionStatement>()) {
    if (e->expression) signature_actions(text, root, *e->expression, start, end, out);
  } else if (const auto* sub = n.kind.get_if<k::Subroutine>()) {
    if (sub->body) signature_actions(text, root, *sub->body, start, end, out);
  }
}

// Just after a leading "#!" line, and after the first `package NAME;`.
TextEdit pragma_insertion(std::string_view text, const parser::Node* root, std::string lines) {
  const PragmaPlace place = pragma_place(text, root);
  if (place.needs_line_break) lines = "\n" + lines;
  return {place.offset, place.offset, std::move(lines)};
}

// Whether a string, heredoc or pattern of the code holds a byte outside
// ASCII: what `use utf8` changes. Comments and POD it leaves alone.
bool literal_holds_non_ascii(std::string_view text, const parser::Node& n) {
  if (n.kind.is<k::String>() || n.kind.is<k::Heredoc>() || n.kind.is<k::Regex>() || n.kind.is<k::Match>() ||
      n.kind.is<k::Substitution>() || n.kind.is<k::Transliteration>()) {
    const std::size_t s = std::min(n.location.start, text.size());
    const std::size_t e = std::min(std::max(n.location.end, s), text.size());
    for (std::size_t i = s; i < e; ++i)
      if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    if (const auto* h = n.kind.get_if<k::Heredoc>(); h && h->body_span) {
      for (std::size_t i = h->body_span->start; i < std::min(h->body_span->end, text.size()); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    }
  }
  bool found = false;
  n.for_each_child([&](const parser::Node& c) {
    if (!found) found = literal_holds_non_ascii(text, c);
  });
  return found;
}

// Whether any byte of the text lies outside ASCII, eight at a time: the
// tree walk above is only worth it when one does.
bool text_holds_non_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ULL) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  return false;
}

// Whether a loop body reads `$_` only where it is written out: no call
// that may read it behind the text's back (a sub, a method, a builtin
// without arguments), no match without a bound string, no nested loop,
// map or grep that binds it again.
bool reads_topic_only_explicitly(const parser::Node& body, std::string_view text) {
  bool ok = true;
  // A string bound by `=~`: the parser's own `$_` operand of a bare `s///`
  // takes no text.
  const auto bound = [](const auto& expr) { return expr && expr->location.start != expr->location.end; };
  const auto visit = [&](const auto& self, const parser::Node& n) -> void {
    if (!ok) return;
    if (const auto* f = n.kind.get_if<k::FunctionCall>()) {
      static constexpr std::string_view kBinding[] = {"map", "grep", "sort", "split", "eval", "do", "require", "local",
                                                      "first", "any", "all", "none", "reduce"};
      if (f->args.empty() || !lexer::is_builtin(f->name) ||
          std::find(std::begin(kBinding), std::end(kBinding), f->name) != std::end(kBinding))
        ok = false;
    } else if (const auto* m = n.kind.get_if<k::Match>()) {
      if (!bound(m->expr)) ok = false;
    } else if (const auto* sub = n.kind.get_if<k::Substitution>()) {
      if (!bound(sub->expr)) ok = false;
    } else if (const auto* tr = n.kind.get_if<k::Transliteration>()) {
      if (!bound(tr->expr)) ok = false;
    } else if (n.kind.is<k::Regex>()) {
      // A pattern standing alone (`m{x}`, `/x/`) matches `$_`; `qr` only
      // compiles one. Bound ones are passed over below.
      if (text.substr(std::min(n.location.start, text.size()), 2) != "qr") ok = false;
    } else if (const auto* b = n.kind.get_if<k::Binary>();
               b && (b->op == "=~" || b->op == "!~") && b->left && b->right && b->right->kind.is<k::Regex>()) {
      self(self, *b->left);
      return;
    } else if (const auto* u = n.kind.get_if<k::Unary>()) {
      if (u->op.size() == 2 && u->op[0] == '-' && std::isalpha(static_cast<unsigned char>(u->op[1]))) ok = false;
    } else if (n.kind.is<k::MethodCall>() || n.kind.is<k::IndirectCall>() || n.kind.is<k::Foreach>() ||
               n.kind.is<k::For>() || n.kind.is<k::While>() || n.kind.is<k::StatementModifier>() ||
               n.kind.is<k::Given>() || n.kind.is<k::When>() || n.kind.is<k::Heredoc>() || n.kind.is<k::Eval>() ||
               n.kind.is<k::Do>() || n.kind.is<k::Subroutine>() || n.kind.is<k::Readline>() || n.kind.is<k::Goto>()) {
      ok = false;
    } else if (const auto* str = n.kind.get_if<k::String>()) {
      // `'$_'` is no variable: replacing it would change the string.
      if (!str->interpolated && str->value.find("$_") != std::string::npos) ok = false;
    }
    n.for_each_child([&](const parser::Node& c) { self(self, c); });
  };
  visit(visit, body);
  const std::string_view t = text.substr(body.location.start, body.location.end - body.location.start);
  for (std::string_view bad : {"${_}", "$::_", "$main::_", "\\$_", "local", "${^"})
    if (t.find(bad) != std::string_view::npos) ok = false;
  return ok;
}

// `$_` written as the topic: not `$_[..]` or `$_{..}` (elements of @_ and
// %_), not part of a longer name.
std::optional<std::string> replace_topic(std::string_view body, const std::string& with) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '$' && i + 1 < body.size() && body[i + 1] == '_') {
      const char after = i + 2 < body.size() ? body[i + 2] : ' ';
      if (!is_word(after) && after != '[' && after != '{') {
        out += with;
        ++i;
        continue;
      }
    }
    out += body[i];
  }
  return out;
}

std::size_t count_name(std::string_view text, std::string_view name) {
  std::size_t n = 0;
  for (std::size_t p = text.find(name); p != std::string_view::npos; p = text.find(name, p + 1)) {
    const bool word_after = p + name.size() < text.size() && is_word(text[p + name.size()]);
    const bool word_before = p > 0 && is_word(text[p - 1]);
    if (!word_after && !word_before) ++n;
  }
  return n;
}

const k::Variable* variable_of(const parser::Node* n) { return n ? n->kind.get_if<k::Variable>() : nullptr; }

void loop_actions(std::string_view text, const parser::Node& n, std::size_t start, std::size_t end,
                  std::vector<CodeAction>& out) {
  if (n.location.end < start || n.location.start > end || n.location.end > text.size()) return;
  if (const auto* fe = n.kind.get_if<k::Foreach>()) {
    const auto* v = variable_of(fe->variable.get());
    if (v && v->sigil == "$" && v->name == "_" && fe->list && fe->body && !fe->continue_block &&
        reads_topic_only_explicitly(*fe->body, text)) {
      const std::string_view list = text.substr(fe->list->location.start, fe->list->location.end - fe->list->location.start);
      const std::string_view body = text.substr(fe->body->location.start, fe->body->location.end - fe->body->location.start);
      const std::string item = free_name(std::string(list) + std::string(body), "$item");
      if (const auto rewritten = replace_topic(body, item); rewritten && balanced(list)) {
        CodeAction a;
        a.title = "Use explicit loop variable instead of $_";
        a.kind = CodeActionKind::RefactorRewrite;
        a.edits.push_back({n.location.start, n.location.end, "foreach my " + item + " (" + std::string(list) + ") " + *rewritten});
        out.push_back(std::move(a));
      }
    }
  } else if (const auto* f = n.kind.get_if<k::For>()) {
    const auto* init = f->init ? f->init->kind.get_if<k::VariableDeclaration>() : nullptr;
    const auto* index = init ? variable_of(init->variable.get()) : nullptr;
    const auto* zero = init && init->initializer ? init->initializer->kind.get_if<k::Number>() : nullptr;
    const auto* cond = f->condition ? f->condition->kind.get_if<k::Binary>() : nullptr;
    const auto* update = f->update ? f->update->kind.get_if<k::Unary>() : nullptr;
    std::string array;
    if (cond && cond->op == "<" && cond->right) {
      if (const auto* r = variable_of(cond->right.get()); r && r->sigil == "@") array = r->name;
      if (const auto* call = cond->right->kind.get_if<k::FunctionCall>(); call && call->name == "scalar" && call->args.size() == 1)
        if (const auto* r = variable_of(&call->args[0]); r && r->sigil == "@") array = r->name;
    }
    const auto* left = cond ? variable_of(cond->left.get()) : nullptr;
    const auto* stepped = update ? variable_of(update->operand.get()) : nullptr;
    if (init && init->declarator == "my" && index && index->sigil == "$" && zero && zero->value == "0" && left &&
        left->name == index->name && update && update->op == "++" && stepped && stepped->name == index->name &&
        !array.empty() && f->body && !f->continue_block && array.find("::") == std::string::npos) {
      const std::string_view body = text.substr(f->body->location.start, f->body->location.end - f->body->location.start);
      const std::string element = "$" + array + "[$" + index->name + "]";
      // The index read only as the element's subscript, the array not
      // touched otherwise, nothing called that could change it.
      std::size_t elements = 0;
      for (std::size_t p = body.find(element); p != std::string_view::npos; p = body.find(element, p + 1)) ++elements;
      std::size_t subscripts = 0;
      for (std::size_t p = body.find("$" + array + "["); p != std::string_view::npos; p = body.find("$" + array + "[", p + 1)) ++subscripts;
      const bool index_only_there = count_name(body, "$" + index->name) == elements &&
                                    body.find("${" + index->name) == std::string_view::npos;
      const bool array_untouched = subscripts == elements && body.find("@" + array) == std::string_view::npos &&
                                   body.find("$#" + array) == std::string_view::npos &&
                                   body.find("@{") == std::string_view::npos;
      bool calls = false;
      const auto visit = [&](const auto& self, const parser::Node& x) -> void {
        if (const auto* fc = x.kind.get_if<k::FunctionCall>(); fc && (!lexer::is_builtin(fc->name) ||
            fc->name == "splice" || fc->name == "push" || fc->name == "pop" || fc->name == "shift" ||
            fc->name == "unshift" || fc->name == "eval" || fc->name == "do"))
          calls = true;
        if (x.kind.is<k::MethodCall>() || x.kind.is<k::IndirectCall>() || x.kind.is<k::Heredoc>()) calls = true;
        x.for_each_child([&](const parser::Node& c) { self(self, c); });
      };
      visit(visit, *f->body);
      if (elements > 0 && index_only_there && array_untouched && !calls) {
        const std::string item = free_name(body, "$item");
        std::string rewritten(body);
        for (std::size_t p = rewritten.find(element); p != std::string::npos; p = rewritten.find(element, p + item.size()))
          rewritten.replace(p, element.size(), item);
        CodeAction a;
        a.title = "Convert to foreach loop";
        a.kind = CodeActionKind::RefactorRewrite;
        a.edits.push_back({n.location.start, n.location.end, "foreach my " + item + " (@" + array + ") " + rewritten});
        out.push_back(std::move(a));
      }
    }
  }
  n.for_each_child([&](const parser::Node& c) { loop_actions(text, c, start, end, out); });
}

} // namespace

std::optional<std::string> dotted_version(std::string_view number) {
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return std::nullopt;
  for (const char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '_') return std::nullopt;
  if (number.find('_') != std::string_view::npos) return std::nullopt;
  const std::size_t dots = static_cast<std::size_t>(std::count(number.begin(), number.end(), '.'));
  const auto strip = [](std::string_view part) {
    while (part.size() > 1 && part[0] == '0') part.remove_prefix(1);
    return std::string(part.empty() ? "0" : part);
  };
  if (dots == 0) return "v" + std::string(number);
  if (dots >= 2) {
    if (number.substr(0, 1) == "." || number.back() == '.' || number.find("..") != std::string_view::npos) return std::nullopt;
    std::string out = "v";
    std::size_t p = 0;
    while (p <= number.size()) {
      const std::size_t q = std::min(number.find('.', p), number.size());
      out += strip(number.substr(p, q - p));
      if (q < number.size()) out += '.';
      p = q + 1;
    }
    return out;
  }
  // One dot: the fraction read in groups of three digits.
  const std::size_t dot = number.find('.');
  std::string major(number.substr(0, dot));
  std::string fraction(number.substr(dot + 1));
  if (major.empty()) return std::nullopt;
  if (fraction.empty()) return "v" + strip(major);
  while (fraction.size() % 3 != 0) fraction += '0';
  std::string out = "v" + strip(major);
  for (std::size_t i = 0; i < fraction.size(); i += 3) {
    if (i >= 6 && fraction.substr(i, 3) == "000") continue;
    out += "." + strip(fraction.substr(i, 3));
  }
  return out;
}

std::optional<CodeAction> organize_imports(std::string_view text, const parser::Node& root) {
  const auto* program = root.kind.get_if<k::Program>();
  if (!program) return std::nullopt;
  // The leading block: consecutive top-level `use` statements, one to a
  // line, each line nothing but the statement.
  std::size_t block_start = std::string_view::npos, block_end = 0;
  std::vector<std::string> lines;
  for (const parser::Node& s : program->statements) {
    const auto* use = s.kind.get_if<k::Use>();
    if (!use) {
      if (block_start != std::string_view::npos) break;
      continue;
    }
    const std::size_t ls = line_start_of(text, s.location.start);
    if (ls != s.location.start) break;
    if (block_start != std::string_view::npos && ls != block_end) break;
    const std::size_t le = line_end_of(text, ls);
    std::string_view line = text.substr(ls, le - ls);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string code = strip_strings_and_comments(line);
    if (line.find('#') != std::string_view::npos && base::trim(code).size() != base::trim(line).size()) return std::nullopt;
    if (std::count(code.begin(), code.end(), ';') != 1 || base::trim(code).back() != ';') return std::nullopt;
    const std::string& m = use->module;
    // Lines whose place carries meaning beyond loading a module.
    if (m == "constant" || m == "vars" || m == "parent" || m == "base" || m == "if" || m == "Exporter") return std::nullopt;
    if (block_start == std::string_view::npos) block_start = ls;
    lines.emplace_back(line);
    block_end = le < text.size() ? le + 1 : le;
  }
  if (lines.size() < 2) return std::nullopt;
  std::vector<std::string> versions, pragmas, paths, modules;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    const std::string trimmed(base::trim(line));
    if (!seen.insert(trimmed).second) continue;
    std::string_view name = base::trim(std::string_view(trimmed).substr(4));
    const std::size_t stop = name.find_first_of(" \t;(");
    name = name.substr(0, stop);
    if (!name.empty() && (std::isdigit(static_cast<unsigned char>(name[0])) || (name[0] == 'v' && name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1])))))
      versions.push_back(trimmed);
    else if (name == "lib" || name == "FindBin" || name.substr(0, 9) == "FindBin::") paths.push_back(trimmed);
    else if (!name.empty() && std::islower(static_cast<unsigned char>(name[0]))) pragmas.push_back(trimmed);
    else modules.push_back(trimmed);
  }
  std::sort(pragmas.begin(), pragmas.end());
  std::sort(modules.begin(), modules.end());
  std::string out;
  for (const auto* group : {&versions, &pragmas, &paths, &modules})
    for (const std::string& l : *group) out += l + "\n";
  const bool ends_with_break = block_end > 0 && text[block_end - 1] == '\n';
  if (!ends_with_break) out.pop_back();
  if (text.substr(block_start, block_end - block_start) == out) return std::nullopt;
  CodeAction a;
  a.title = "Organize imports";
  a.kind = CodeActionKind::SourceOrganizeImports;
  a.edits.push_back({block_start, block_end, out});
  return a;
}

std::vector<CodeAction> enhanced_refactoring_actions(std::string_view text, const parser::Node& root,
                                                     std::size_t start, std::size_t end, PragmaNeeds needs) {
  start = std::min(start, text.size());
  end = std::min(end, text.size());
  if (start < end) {
    while (end > start && !on_char_boundary(text, end)) --end;
    while (end > start && (base::is_ascii_space(text[end - 1]) || text[end - 1] == ';')) --end;
  }
  std::vector<CodeAction> out;
  if (const auto* program = root.kind.get_if<k::Program>()) {
    ExtractWalk walk(text, start, end, out);
    walk.statements(program->statements, 0, text.size());
  }
  loop_actions(text, root, start, end, out);
  statement_refactorings(text, root, start, end, out);
  signature_actions(text, root, root, start, end, out);
  if (auto imports = organize_imports(text, root)) out.push_back(std::move(*imports));
  std::vector<std::string> missing;
  if (needs.strict) missing.emplace_back("use strict;");
  if (needs.warnings) missing.emplace_back("use warnings;");
  if (!missing.empty()) {
    CodeAction a;
    a.title = "Add missing pragmas (" + missing[0] + (missing.size() > 1 ? ", " + missing[1] : "") + ")";
    a.kind = CodeActionKind::QuickFix;
    a.is_preferred = true;
    std::string lines;
    for (const auto& m : missing) lines += m + "\n";
    a.edits.push_back(pragma_insertion(text, &root, lines));
    out.push_back(std::move(a));
  }
  // An ASCII text needs no `use utf8`: it is not searched for one.
  const bool non_ascii = text_holds_non_ascii(text);
  bool has_utf8 = false;
  for (std::size_t p = non_ascii ? text.find("utf8") : std::string_view::npos; p != std::string_view::npos && !has_utf8;
       p = text.find("utf8", p + 1)) {
    const std::size_t ls = line_start_of(text, p);
    const std::string_view line = base::trim(text.substr(ls, line_end_of(text, p) - ls));
    if (line.substr(0, 4) == "use " && base::trim(line.substr(4)).substr(0, 4) == "utf8") has_utf8 = true;
  }
  if (needs.utf8_source && !has_utf8 && non_ascii && literal_holds_non_ascii(text, root)) {
    CodeAction a;
    a.title = "Add UTF-8 support";
    a.kind = CodeActionKind::QuickFix;
    a.edits.push_back(pragma_insertion(text, &root, "use utf8;\n"));
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<CodeAction> shebang_fix(std::string_view text, std::size_t range_start) {
  if (text.substr(0, std::min(range_start, text.size())).find('\n') != std::string_view::npos) return std::nullopt;
  std::size_t len = line_end_of(text, 0);
  if (len > 0 && text[len - 1] == '\r' && len < text.size()) --len;
  const std::string_view line = text.substr(0, len);
  if (line.size() < 2 || line.substr(0, 2) != "#!") return std::nullopt;
  const std::string_view path = base::trim(line.substr(2));
  // Switches would reach env as one word on Linux: leave those lines.
  if (path.empty() || path.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.substr(slash + 1) != "perl") return std::nullopt;
  CodeAction a;
  a.title = "Use portable shebang (#!/usr/bin/env perl)";
  a.kind = CodeActionKind::QuickFix;
  a.diagnostics = {"hardcoded-shebang"};
  a.is_preferred = true;
  a.edits.push_back({0, len, "#!/usr/bin/env perl"});
  return a;
}

std::vector<CodeAction> modernize_actions(std::string_view text, const parser::Node* root, PragmaNeeds needs) {
  std::vector<CodeAction> out;
  if (root) {
    if (const auto* program = root->kind.get_if<k::Program>()) {
      // A top-level `require VERSION;` alone on its line; below 5.10 the
      // `use` form turns on no feature, so only the time of the check moves.
      for (const parser::Node& s : program->statements) {
        const std::size_t ls = line_start_of(text, s.location.start);
        if (ls != s.location.start) continue;
        const std::size_t le = line_end_of(text, ls);
        std::string_view line = text.substr(ls, le - ls);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view t = base::trim(line);
        if (t.substr(0, 8) != "require ") continue;
        std::string_view arg = base::trim(t.substr(8));
        if (arg.empty() || arg.back() != ';') continue;
        arg = base::trim(arg.substr(0, arg.size() - 1));
        if (!arg.empty() && arg[0] == 'v') continue;
        const auto version = dotted_version(arg);
        if (!version) continue;
        // Below 5.10 only.
        const std::string_view v = std::string_view(*version).substr(1);
        const std::size_t dot = v.find('.');
        const int major = std::stoi(std::string(v.substr(0, dot)));
        const int minor = dot == std::string_view::npos ? 0 : std::stoi(std::string(v.substr(dot + 1, v.find('.', dot + 1) - dot - 1)));
        if (major > 5 || (major == 5 && minor >= 10)) continue;
        CodeAction a;
        a.title = "Modernize: use " + *version + " instead of require " + std::string(arg);
        a.kind = CodeActionKind::SourceModernize;
        a.edits.push_back({ls, ls + line.size(), "use " + *version + ";"});
        out.push_back(std::move(a));
      }
    }
  }
  std::vector<std::string> missing;
  if (needs.strict) missing.emplace_back("use strict;");
  if (needs.warnings) missing.emplace_back("use warnings;");
  if (!missing.empty()) {
    CodeAction a;
    a.title = "Modernize: add " + missing[0] + (missing.size() > 1 ? " and " + missing[1] : "");
    a.kind = CodeActionKind::SourceModernize;
    std::string lines;
    for (const auto& m : missing) lines += m + "\n";
    a.edits.push_back(pragma_insertion(text, root, lines));
    out.push_back(std::move(a));
  }
  return out;
}

} // namespace vandrel::ide::code_actions
