// Statement rewrites (see statement_refactorings.hpp).
//
// Extract to subroutine keeps the block's braces and replaces only what they
// hold with a call, so everything the block declared stays scoped as it was.
// The new sub goes right before the top-level statement holding the block:
// the package, the file's pragmas and the file-scope lexicals in effect
// there are the ones in effect at the block, so a name the block reads from
// the file scope means the same inside the sub (a named sub at file scope
// shares those variables, writes included). A lexical declared between
// there and the block cannot be seen from the sub: it is passed, by value.
// Passing by value is only the same as reading in place when nothing can
// change the variable while the block runs and the block itself never
// writes it, so such a parameter must be a `my` scalar of the innermost
// sub, read only where perl reads a value (never aliased through `@_`, a
// method's invocant, `foreach` or `map`, never dereferenced, since even an
// rvalue `$x->{k}` vivifies an undefined `$x`), not captured by a closure
// and never referenced with `\`.
#include "ide/code_actions/statement_refactorings.hpp"

#include "ide/code_actions/text_scan.hpp"
#include "lexer/builtins.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace vandrel::ide::code_actions {

namespace k = parser::kinds;

namespace {

// Deeper trees are left alone: no action, and no deep recursion.
constexpr int kMaxDepth = 400;

bool word_char(char c) { return is_word_char(c); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view span_text(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::min(std::max(end, start), text.size());
  return text.substr(start, end - start);
}
std::string_view span_text(std::string_view text, const parser::Node& n) {
  return span_text(text, n.location.start, n.location.end);
}

// A whole word, qualified ones too (`main::word` names the same sub).
bool has_word(std::string_view text, std::string_view word) { return has_whole_word(text, word); }

// One `$name`, `${name}`, `@name`, `%name` or `$#name` of a text, or a
// sigil followed by code (`${ ... }`, `@{...}`, `$$x`) with `code` set.
struct SigilToken {
  std::size_t at = 0;
  char sigil = '$';
  bool count = false; // `$#name`
  bool code = false;
  std::string name;
  std::size_t end = 0;
};

// Every sigil token of `s` in order; a character after a backslash is
// skipped (`\$x` in a string is no variable).
template <class Fn> void each_sigil_token(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c != '$' && c != '@' && c != '%') {
      ++i;
      continue;
    }
    SigilToken t;
    t.at = i;
    t.sigil = c;
    std::size_t j = i + 1;
    if (c == '$' && j < s.size() && s[j] == '#') {
      t.count = true;
      ++j;
    }
    bool braced = false;
    if (j < s.size() && s[j] == '{') {
      braced = true;
      ++j;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    }
    std::size_t n = j;
    while (n < s.size()) {
      if (word_char(s[n])) ++n;
      else if (s[n] == ':' && n + 1 < s.size() && s[n + 1] == ':') n += 2;
      else break;
    }
    if (n > j) {
      t.name = std::string(s.substr(j, n - j));
      if (braced) {
        std::size_t close = n;
        while (close < s.size() && (s[close] == ' ' || s[close] == '\t')) ++close;
        if (close < s.size() && s[close] == '}') n = close + 1;
        else {
          t.name.clear();
          t.code = true;
        }
      }
      t.end = n;
      fn(t);
      i = std::max(n, i + 1);
      continue;
    }
    if (braced || (j < s.size() && (s[j] == '$' || s[j] == '{'))) {
      t.code = true;
      t.end = j;
      fn(t);
    }
    i = j > i + 1 ? j : i + 1;
  }
}

template <class Pred> bool contains_node(const parser::Node& n, Pred&& pred, int depth = 0) {
  if (depth > kMaxDepth || pred(n)) return true;
  bool found = false;
  n.for_each_child([&](const parser::Node& c) { found = found || contains_node(c, pred, depth + 1); });
  return found;
}

bool is_declaration(const parser::Node& n) {
  return n.kind.is<k::VariableDeclaration>() || n.kind.is<k::VariableListDeclaration>();
}

// The key of a variable as perl tells variables apart: "$x", "@x" (also
// for `$#x`), "%x"; empty for what is no variable.
std::string variable_key(const k::Variable& v) {
  std::string name = v.name;
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '{' || c == '}' || c == ' '; }), name.end());
  if (name.empty()) return {};
  if (v.sigil == "$") return "$" + name;
  if (v.sigil == "@" || v.sigil == "$#") return "@" + name;
  if (v.sigil == "%") return "%" + name;
  return {};
}

// The variables a declaration introduces, with where each is written.
void declared_variables(const parser::Node& n, std::vector<std::pair<std::string, std::size_t>>& out, int depth = 0) {
  if (depth > 8) return;
  if (const auto* v = n.kind.get_if<k::Variable>()) {
    if (auto key = variable_key(*v); !key.empty()) out.emplace_back(std::move(key), n.location.start);
  } else if (const auto* va = n.kind.get_if<k::VariableWithAttributes>()) {
    if (va->variable) declared_variables(*va->variable, out, depth + 1);
  } else if (const auto* nl = n.kind.get_if<k::NestedVariableList>()) {
    for (const auto& item : nl->items) declared_variables(item, out, depth + 1);
  } else if (const auto* al = n.kind.get_if<k::ArrayLiteral>()) {
    for (const auto& item : al->elements) declared_variables(item, out, depth + 1);
  }
}

// Builtins that only read the values of their arguments: a scalar handed
// to them is neither written nor aliased anywhere that outlives the call.
bool reads_arguments_only(std::string_view name) {
  static const std::set<std::string_view> kNames = {
      "print", "printf", "say", "sprintf", "join", "length", "defined", "ref", "lc", "uc", "lcfirst", "ucfirst",
      "abs", "int", "sqrt", "hex", "oct", "ord", "chr", "index", "rindex", "die", "warn", "exists", "delete",
      "scalar", "pack", "unpack", "split", "close", "binmode", "fileno", "eof", "quotemeta", "sin", "cos", "exp",
      "log", "atan2", "rand", "srand", "bless", "exit", "sleep", "system", "exec", "unlink", "mkdir", "rmdir",
      "chdir", "rename", "require", "time", "localtime", "gmtime", "keys", "values", "each", "kill", "utime",
      "chmod", "chown", "readdir", "closedir", "crypt", "push", "unshift", "substr", "sprintf", "not"};
  return kNames.contains(name);
}

bool value_operator(std::string_view op) {
  static const std::set<std::string_view> kOps = {
      "+",  "-",  "*",  "/",  "%",  "**", ".",  "x",   "==", "!=", "<",  ">",  "<=", ">=", "<=>", "eq",
      "ne", "lt", "gt", "le", "ge", "cmp", "&", "|",  "^",  "<<", ">>", "..", "...", "~~", "isa", "xor"};
  return kOps.contains(op);
}

// Pragmas whose effect is the enclosing block's alone, whatever block that is.
bool lexical_pragma(std::string_view module) {
  return module == "strict" || module == "warnings" || module == "integer" || module == "feature" || module == "bytes";
}

enum class Use { Read, Unsafe };

// What a lexical declared between the new sub's place and the block is.
struct OuterLexical {
  bool unusable = false; // not a `my` of the innermost sub (our, state, captured from outside)
  bool aliased = false;  // a foreach variable: an alias of data others may change
};

// The walk over the block's contents that decides whether it may move into
// a sub and which scalars it must be handed.
class ExtractCheck {
 public:
  ExtractCheck(std::string_view text, std::map<std::string, OuterLexical> outer)
      : text_(text), outer_(std::move(outer)) {}

  // Walks the block's statements; false when something there would mean
  // another thing inside a sub.
  bool run(const parser::Node& block) {
    const auto* b = block.kind.get_if<k::Block>();
    if (!b) return false;
    // The block's own level is no loop for the sub: `last` there would
    // leave the bare block, and inside a sub it would leave the caller's loop.
    scopes_.emplace_back();
    for (const parser::Node& s : b->statements) {
      statement(s, Use::Read);
      flush();
    }
    top_declared_ = scopes_.back();
    scopes_.pop_back();
    return ok_;
  }

  const std::vector<std::string>& params() const { return params_; }
  const std::set<std::string>& top_declared() const { return top_declared_; }
  const std::set<std::size_t>& accounted() const { return accounted_; }
  bool calls() const { return calls_; }

 private:
  void fail() { ok_ = false; }

  void flush() {
    for (auto& key : pending_) scopes_.back().insert(std::move(key));
    pending_.clear();
  }

  bool inner(const std::string& key) const {
    return std::any_of(scopes_.begin(), scopes_.end(), [&](const std::set<std::string>& s) { return s.contains(key); });
  }

  void use_variable(const std::string& key, Use use) {
    if (key.empty() || !ok_) return;
    if (key == "@_" && closure_depth_ == 0) return fail();
    if (key.find("::") != std::string::npos || inner(key)) return;
    const auto it = outer_.find(key);
    if (it == outer_.end()) return; // the file scope's or a global: the sub sees the same
    if (it->second.unusable || key[0] != '$' || closure_depth_ > 0 || use != Use::Read) return fail();
    if (std::find(params_.begin(), params_.end(), key) == params_.end()) params_.push_back(key);
  }

  void declare(const parser::Node& var) {
    std::vector<std::pair<std::string, std::size_t>> vars;
    declared_variables(var, vars);
    for (auto& [key, at] : vars) {
      accounted_.insert(at);
      pending_.push_back(std::move(key));
    }
  }

  // The names an interpolating string or pattern reads.
  void interpolation(std::size_t start, std::size_t end) {
    const std::string_view s = span_text(text_, start, end);
    each_sigil_token(s, [&](const SigilToken& t) {
      if (t.sigil == '%') return;
      if (t.code) return fail();
      accounted_.insert(start + t.at);
      const char next = t.end < s.size() ? s[t.end] : ' ';
      if (t.sigil == '@' || t.count) return use_variable("@" + t.name, Use::Read);
      if (next == '[') return use_variable("@" + t.name, Use::Read);
      if (next == '{') return use_variable("%" + t.name, Use::Read);
      const bool arrow = s.substr(t.end, 2) == "->" && t.end + 2 < s.size() && (s[t.end + 2] == '[' || s[t.end + 2] == '{');
      use_variable("$" + t.name, arrow ? Use::Unsafe : Use::Read);
    });
  }

  void statements(const parser::Node& block, Use use) {
    const auto* b = block.kind.get_if<k::Block>();
    if (!b) return fail();
    scopes_.emplace_back();
    std::vector<std::string> saved;
    saved.swap(pending_);
    for (const parser::Node& s : b->statements) {
      statement(s, use);
      flush();
    }
    pending_.swap(saved);
    scopes_.pop_back();
  }

  void loop_body(const parser::Node* body) {
    if (!body) return;
    ++loop_depth_;
    statements(*body, Use::Read);
    --loop_depth_;
  }

  void statement(const parser::Node& s, Use use) {
    if (!ok_) return;
    if (++depth_ > kMaxDepth) fail();
    if (const auto* e = s.kind.get_if<k::ExpressionStatement>()) {
      if (e->expression) expr(*e->expression, use);
    } else if (const auto* i = s.kind.get_if<k::If>()) {
      scopes_.emplace_back();
      if (i->condition) expr(*i->condition, Use::Read);
      flush();
      if (i->then_branch) statements(*i->then_branch, Use::Read);
      for (const auto& [c, b] : i->elsif_branches) {
        expr(c, Use::Read);
        flush();
        statements(b, Use::Read);
      }
      if (i->else_branch) statements(*i->else_branch, Use::Read);
      scopes_.pop_back();
    } else if (const auto* w = s.kind.get_if<k::While>()) {
      scopes_.emplace_back();
      if (w->condition) expr(*w->condition, Use::Read);
      flush();
      loop_body(w->body.get());
      loop_body(w->continue_block.get());
      scopes_.pop_back();
    } else if (const auto* f = s.kind.get_if<k::For>()) {
      scopes_.emplace_back();
      if (f->init) expr(*f->init, Use::Read);
      flush();
      if (f->condition) expr(*f->condition, Use::Read);
      if (f->update) expr(*f->update, Use::Read);
      flush();
      loop_body(f->body.get());
      loop_body(f->continue_block.get());
      scopes_.pop_back();
    } else if (const auto* fe = s.kind.get_if<k::Foreach>()) {
      scopes_.emplace_back();
      // Each element is aliased to the loop variable.
      if (fe->list) expr(*fe->list, Use::Unsafe);
      if (fe->variable) {
        if (is_declaration(*fe->variable)) {
          const auto* d = fe->variable->kind.get_if<k::VariableDeclaration>();
          if (!d || d->declarator != "my" || !d->variable) fail();
          else declare(*d->variable);
        } else {
          expr(*fe->variable, Use::Unsafe);
        }
      }
      flush();
      loop_body(fe->body.get());
      loop_body(fe->continue_block.get());
      scopes_.pop_back();
    } else if (s.kind.is<k::Block>()) {
      loop_body(&s);
    } else if (const auto* sm = s.kind.get_if<k::StatementModifier>()) {
      const bool loop = sm->modifier == "for" || sm->modifier == "foreach";
      if (sm->condition) expr(*sm->condition, loop ? Use::Unsafe : Use::Read);
      if (sm->statement) statement(*sm->statement, use);
    } else if (const auto* l = s.kind.get_if<k::LabeledStatement>()) {
      if (l->statement) statement(*l->statement, use);
    } else {
      expr(s, use);
    }
    --depth_;
  }

  void expr(const parser::Node& n, Use use) {
    if (!ok_) return;
    if (++depth_ > kMaxDepth) fail();
    visit(n, use);
    --depth_;
  }

  void visit(const parser::Node& n, Use use) {
    if (const auto* v = n.kind.get_if<k::Variable>()) {
      accounted_.insert(n.location.start);
      if (v->sigil == "&") return fail();
      use_variable(variable_key(*v), use);
    } else if (const auto* b = n.kind.get_if<k::Binary>()) {
      const std::string& op = b->op;
      if (op == "[]" || op == "{}") {
        // An element or slice: the aggregate, then its subscript.
        if (b->left) {
          if (const auto* v = b->left->kind.get_if<k::Variable>(); v && (v->sigil == "$" || v->sigil == "@" || v->sigil == "%")) {
            accounted_.insert(b->left->location.start);
            std::string name = variable_key(*v);
            if (!name.empty()) use_variable((op == "[]" ? "@" : "%") + name.substr(1), Use::Unsafe);
          } else {
            expr(*b->left, Use::Unsafe);
          }
        }
        if (b->right) expr(*b->right, Use::Read);
      } else if (op == "&&" || op == "||" || op == "//" || op == "and" || op == "or") {
        // The result is one of the operands itself.
        if (b->left) expr(*b->left, use);
        if (b->right) expr(*b->right, use);
      } else if (value_operator(op)) {
        if (b->left) expr(*b->left, Use::Read);
        if (b->right) expr(*b->right, Use::Read);
      } else {
        if (b->left) expr(*b->left, Use::Unsafe);
        if (b->right) expr(*b->right, Use::Read);
      }
    } else if (const auto* u = n.kind.get_if<k::Unary>()) {
      const std::string& op = u->op;
      const bool reads = op == "!" || op == "not" || op == "-" || op == "+" || op == "~" || op == "defined" ||
                         (op.size() == 2 && op[0] == '-' && std::isalpha(static_cast<unsigned char>(op[1])));
      if (u->operand) expr(*u->operand, reads ? Use::Read : Use::Unsafe);
    } else if (const auto* t = n.kind.get_if<k::Ternary>()) {
      if (t->condition) expr(*t->condition, Use::Read);
      if (t->then_expr) expr(*t->then_expr, use);
      if (t->else_expr) expr(*t->else_expr, use);
    } else if (const auto* a = n.kind.get_if<k::Assignment>()) {
      if (a->rhs) expr(*a->rhs, Use::Read);
      if (a->lhs) expr(*a->lhs, Use::Unsafe);
    } else if (const auto* d = n.kind.get_if<k::VariableDeclaration>()) {
      // `local` is undone where the sub returns, `state` is one variable
      // per closure: neither is offered.
      if (d->declarator != "my" && d->declarator != "our") return fail();
      const auto [var, init] = d->declared_and_initializer();
      if (init) expr(*init, Use::Read);
      if (var) declare(*var);
    } else if (const auto* dl = n.kind.get_if<k::VariableListDeclaration>()) {
      if (dl->declarator != "my" && dl->declarator != "our") return fail();
      if (dl->initializer) expr(*dl->initializer, Use::Read);
      for (const parser::Node& v : dl->variables) declare(v);
    } else if (const auto* s = n.kind.get_if<k::String>()) {
      if (s->interpolated) interpolation(n.location.start, n.location.end);
    } else if (const auto* h = n.kind.get_if<k::Heredoc>()) {
      // The body moves with the block only when it lies inside it.
      if (!h->body_span || h->body_span->start < contents_start_ || h->body_span->end > contents_end_) return fail();
      if (h->interpolated || h->command) interpolation(h->body_span->start, h->body_span->end);
    } else if (const auto* r = n.kind.get_if<k::Regex>()) {
      if (r->has_embedded_code) return fail();
      interpolation(n.location.start, n.location.end);
    } else if (const auto* m = n.kind.get_if<k::Match>()) {
      if (m->has_embedded_code) return fail();
      // `/g` keeps its place in the string (pos), which a copy loses.
      if (m->expr) expr(*m->expr, m->modifiers.find('g') != std::string::npos ? Use::Unsafe : Use::Read);
      interpolation(m->expr ? m->expr->location.end : n.location.start, n.location.end);
    } else if (const auto* sub = n.kind.get_if<k::Substitution>()) {
      if (sub->has_embedded_code || sub->modifiers.find('e') != std::string::npos) return fail();
      if (sub->expr) expr(*sub->expr, sub->modifiers.find('r') != std::string::npos ? Use::Read : Use::Unsafe);
      interpolation(sub->expr ? sub->expr->location.end : n.location.start, n.location.end);
    } else if (const auto* tr = n.kind.get_if<k::Transliteration>()) {
      if (tr->expr) expr(*tr->expr, tr->modifiers.find('r') != std::string::npos ? Use::Read : Use::Unsafe);
    } else if (const auto* f = n.kind.get_if<k::FunctionCall>()) {
      call(n, *f);
    } else if (const auto* mc = n.kind.get_if<k::MethodCall>()) {
      calls_ = true;
      // The invocant is `$_[0]` inside the method: an alias.
      if (mc->object && !mc->object->kind.is<k::Identifier>()) expr(*mc->object, Use::Unsafe);
      if (!mc->method.empty() && mc->method[0] == '$') {
        const std::string_view code = span_text(text_, n);
        if (const std::size_t at = code.rfind(mc->method); at != std::string_view::npos)
          accounted_.insert(n.location.start + at);
        use_variable(mc->method, Use::Read);
      }
      for (const parser::Node& arg : mc->args) expr(arg, Use::Unsafe);
    } else if (const auto* ic = n.kind.get_if<k::IndirectCall>()) {
      const bool output = ic->method == "print" || ic->method == "printf" || ic->method == "say";
      if (!output) calls_ = true;
      const Use use_args = output ? Use::Read : Use::Unsafe;
      if (ic->object) {
        if (ic->object->kind.is<k::Block>()) statements(*ic->object, Use::Read);
        else if (!ic->object->kind.is<k::Identifier>()) expr(*ic->object, use_args);
      }
      for (const parser::Node& arg : ic->args) expr(arg, use_args);
    } else if (const auto* rl = n.kind.get_if<k::Readline>()) {
      if (rl->filehandle && rl->filehandle->size() > 1 && (*rl->filehandle)[0] == '$') {
        const std::string_view code = span_text(text_, n);
        if (const std::size_t at = code.find(*rl->filehandle); at != std::string_view::npos)
          accounted_.insert(n.location.start + at);
        use_variable(*rl->filehandle, Use::Read);
      }
    } else if (const auto* e = n.kind.get_if<k::Eval>()) {
      if (!e->block || !e->block->kind.is<k::Block>()) return fail(); // a string eval sees the scope it runs in
      statements(*e->block, Use::Read);
    } else if (const auto* dob = n.kind.get_if<k::Do>()) {
      if (dob->block && dob->block->kind.is<k::Block>()) {
        statements(*dob->block, Use::Read);
      } else {
        calls_ = true;
        if (dob->block) expr(*dob->block, Use::Read);
      }
    } else if (const auto* sb = n.kind.get_if<k::Subroutine>()) {
      if (sb->name || !sb->body) return fail();
      ++closure_depth_;
      const int loops = loop_depth_;
      loop_depth_ = 0;
      scopes_.emplace_back();
      if (sb->signature) {
        if (const auto* sig = sb->signature->kind.get_if<k::Signature>()) {
          for (const parser::Node& p : sig->parameters)
            p.for_each_child([&](const parser::Node& c) { declare(c); });
          flush();
        }
      }
      statements(*sb->body, Use::Read);
      scopes_.pop_back();
      loop_depth_ = loops;
      --closure_depth_;
    } else if (const auto* al = n.kind.get_if<k::ArrayLiteral>()) {
      for (const parser::Node& el : al->elements) expr(el, use);
    } else if (const auto* hl = n.kind.get_if<k::HashLiteral>()) {
      for (const auto& [key, value] : hl->pairs) {
        expr(key, use);
        expr(value, use);
      }
    } else if (n.kind.is<k::Block>()) {
      statements(n, Use::Read);
    } else if (const auto* r = n.kind.get_if<k::Return>()) {
      if (closure_depth_ == 0) return fail();
      if (r->value) expr(*r->value, Use::Unsafe);
    } else if (const auto* lc = n.kind.get_if<k::LoopControl>()) {
      if (lc->label || loop_depth_ == 0) return fail();
    } else if (const auto* pragma = n.kind.get_if<k::Use>(); pragma && lexical_pragma(pragma->module)) {
      // In effect to the end of the enclosing block, the sub's as well.
    } else if (const auto* pragma = n.kind.get_if<k::No>(); pragma && lexical_pragma(pragma->module)) {
    } else if (const auto* g = n.kind.get_if<k::Typeglob>()) {
      // `*{"${class}::name"}`: the names in the braces are only read.
      if (g->name.find('{') != std::string::npos) interpolation(n.location.start, n.location.end);
    } else if (n.kind.is<k::Number>() || n.kind.is<k::Identifier>() || n.kind.is<k::Diamond>() ||
               n.kind.is<k::Undef>() || n.kind.is<k::Glob>()) {
      // Nothing read.
    } else if (n.kind.is<k::If>() || n.kind.is<k::While>() || n.kind.is<k::For>() || n.kind.is<k::Foreach>() ||
               n.kind.is<k::StatementModifier>() || n.kind.is<k::ExpressionStatement>() ||
               n.kind.is<k::LabeledStatement>()) {
      statement(n, use);
    } else {
      // goto, packages, pragmas, formats, BEGIN blocks, named subs, classes,
      // try, given/when, tie, errors: not followed.
      fail();
    }
  }

  void call(const parser::Node& n, const k::FunctionCall& f) {
    const std::string& name = f.name;
    static const std::set<std::string_view> kRefused = {"wantarray", "caller", "__LINE__", "__SUB__", "goto",
                                                        "local",     "dump",   "return",   "state"};
    // `&name` without parentheses hands the caller's @_ on.
    if ((!name.empty() && name[0] == '&') || kRefused.contains(name)) return fail();
    // Without arguments these read @_ inside a sub and @ARGV outside one.
    if ((name == "shift" || name == "pop") && f.args.empty()) return fail();
    if (name == "eval" && (f.args.empty() || !f.args[0].kind.is<k::Block>())) return fail();
    if (name.empty() || !lexer::is_builtin(name) || name == "require" || name == "do") calls_ = true;
    const bool reads = reads_arguments_only(name);
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      const parser::Node& arg = f.args[i];
      if (arg.kind.is<k::Block>()) {
        // map, grep, sort, first: the block's value is handed out as it is.
        statements(arg, Use::Unsafe);
      } else if ((name == "push" || name == "unshift") && i == 0) {
        expr(arg, Use::Unsafe);
      } else if (name == "substr" && f.args.size() > 3 && i == 0) {
        expr(arg, Use::Unsafe);
      } else {
        expr(arg, reads ? Use::Read : Use::Unsafe);
      }
    }
    (void)n;
  }

 public:
  std::size_t contents_start_ = 0;
  std::size_t contents_end_ = 0;

 private:
  std::string_view text_;
  std::map<std::string, OuterLexical> outer_;
  std::vector<std::set<std::string>> scopes_;
  std::vector<std::string> pending_;
  std::vector<std::string> params_;
  std::set<std::string> top_declared_;
  std::set<std::size_t> accounted_;
  int closure_depth_ = 0;
  int loop_depth_ = 0;
  int depth_ = 0;
  bool calls_ = false;
  bool ok_ = true;
};

// What the statements around the block (inside the top-level statement,
// outside the block) declare and define.
struct Surroundings {
  std::map<std::string, OuterLexical> outer;
  std::vector<const parser::Node*> closures; // subs not holding the block
  std::set<std::string> sub_names;           // named subs declared in the top-level statement
  const parser::Node* frame = nullptr;       // the innermost sub holding the block, else the top statement
  bool ok = true;
};

class SurroundingsWalk {
 public:
  SurroundingsWalk(const parser::Node& block, Surroundings& out) : block_(block), out_(out) {}

  void find_frame(const parser::Node& n, int depth) {
    if (depth > kMaxDepth) {
      out_.ok = false;
      return;
    }
    if (!holds_block(n)) return;
    if (&n != &block_ && n.kind.is<k::Subroutine>()) out_.frame = &n;
    n.for_each_child([&](const parser::Node& c) { find_frame(c, depth + 1); });
  }

  void collect(const parser::Node& n, int depth) {
    if (!out_.ok) return;
    if (depth > kMaxDepth) {
      out_.ok = false;
      return;
    }
    if (&n == &block_) return;
    const bool before = n.location.start < block_.location.start;
    if (n.kind.is<k::Error>() || n.kind.is<k::UnknownRest>() || n.kind.is<k::MissingExpression>() ||
        n.kind.is<k::MissingStatement>() || n.kind.is<k::MissingBlock>() || n.kind.is<k::MissingIdentifier>() ||
        n.kind.is<k::Class>() || n.kind.is<k::Method>()) {
      out_.ok = false;
      return;
    }
    // Before the block, these change how its code compiles: a pragma, a
    // package, what BEGIN does, a format.
    if (before && (n.kind.is<k::Use>() || n.kind.is<k::No>() || n.kind.is<k::Package>() ||
                   n.kind.is<k::PhaseBlock>() || n.kind.is<k::Format>())) {
      out_.ok = false;
      return;
    }
    if (const auto* d = n.kind.get_if<k::VariableDeclaration>()) {
      if (d->declarator != "local") add(d->variable.get(), d->declarator, n, false);
    } else if (const auto* dl = n.kind.get_if<k::VariableListDeclaration>()) {
      if (dl->declarator != "local")
        for (const parser::Node& v : dl->variables) add(&v, dl->declarator, n, false);
    } else if (const auto* fe = n.kind.get_if<k::Foreach>()) {
      if (fe->variable) {
        if (const auto* d = fe->variable->kind.get_if<k::VariableDeclaration>()) add(d->variable.get(), d->declarator, n, true);
        else add(fe->variable.get(), "my", n, true);
      }
    } else if (n.kind.is<k::MandatoryParameter>() || n.kind.is<k::OptionalParameter>() ||
               n.kind.is<k::SlurpyParameter>() || n.kind.is<k::NamedParameter>()) {
      n.for_each_child([&](const parser::Node& c) {
        if (c.kind.is<k::Variable>()) add(&c, "my", n, false);
      });
    } else if (const auto* s = n.kind.get_if<k::Subroutine>()) {
      // A lexical sub is out of the new sub's sight.
      if (s->declarator && *s->declarator != "sub") {
        out_.ok = false;
        return;
      }
      if (s->name) out_.sub_names.insert(*s->name);
      if (!holds_block(n)) out_.closures.push_back(&n);
    }
    n.for_each_child([&](const parser::Node& c) { collect(c, depth + 1); });
  }

 private:
  bool holds_block(const parser::Node& n) const {
    return n.location.start <= block_.location.start && block_.location.end <= n.location.end;
  }

  void add(const parser::Node* var, const std::string& declarator, const parser::Node& at, bool aliased) {
    if (!var) return;
    std::vector<std::pair<std::string, std::size_t>> vars;
    declared_variables(*var, vars);
    const parser::Node& frame = *out_.frame;
    const bool in_frame = frame.location.start <= at.location.start && at.location.end <= frame.location.end;
    for (const auto& [key, pos] : vars) {
      OuterLexical& o = out_.outer[key];
      o.unusable = o.unusable || declarator != "my" || !in_frame;
      o.aliased = o.aliased || aliased;
      (void)pos;
    }
  }

  const parser::Node& block_;
  Surroundings& out_;
};

// Whether `$name` stands in `code` as the scalar of that name.
bool mentions_scalar(std::string_view code, std::string_view name) {
  bool found = false;
  each_sigil_token(code, [&](const SigilToken& t) {
    if (t.sigil == '$' && !t.count && t.name == name) found = true;
  });
  return found;
}

// Whether the frame takes a reference to `$name` (`\$x`, `\($a, $x)`).
bool referenced(std::string_view code, std::string_view name) {
  for (std::size_t p = code.find('\\'); p != std::string_view::npos; p = code.find('\\', p + 1)) {
    std::size_t q = p + 1;
    while (q < code.size() && blank(code[q])) ++q;
    if (q >= code.size()) break;
    if (code[q] == '(') {
      if (const auto close = find_matching_parenthesis(code.substr(q))) {
        if (mentions_scalar(code.substr(q, *close + 1), name)) return true;
        continue;
      }
      return true;
    }
    std::size_t e = q;
    while (e < code.size() && !blank(code[e]) && code[e] != ';' && code[e] != ',' && code[e] != ')') ++e;
    if (mentions_scalar(code.substr(q, e - q), name)) return true;
  }
  return false;
}

std::string free_sub_name(std::string_view text) {
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? "process_data" : "process_data" + std::to_string(n);
    if (!has_word(text, name) && !lexer::is_builtin(name)) return name;
  }
}

class StatementWalk {
 public:
  StatementWalk(std::string_view text, const parser::Node& root, std::size_t start, std::size_t end,
                std::vector<CodeAction>& out)
      : text_(text), root_(&root), start_(start), end_(end), out_(out) {}

  void statements(const k::NodeList& list, int depth) {
    if (depth > kMaxDepth) return;
    for (const parser::Node& s : list) {
      if (s.location.end < start_ || s.location.start > end_ || s.location.end > text_.size()) continue;
      path_.push_back(&s);
      statement(s, depth);
      path_.pop_back();
    }
  }

 private:
  void body(const parser::Node* b, int depth) {
    if (!b || b->location.end < start_ || b->location.start > end_) return;
    if (const auto* blk = b->kind.get_if<k::Block>()) statements(blk->statements, depth + 1);
  }

  void statement(const parser::Node& s, int depth) {
    if (const auto* b = s.kind.get_if<k::Block>()) {
      extract_subroutine(s, *b);
      statements(b->statements, depth + 1);
    } else if (const auto* i = s.kind.get_if<k::If>()) {
      postfix_if(s, *i);
      body(i->then_branch.get(), depth);
      for (const auto& [c, b] : i->elsif_branches) body(&b, depth);
      body(i->else_branch.get(), depth);
    } else if (const auto* w = s.kind.get_if<k::While>()) {
      body(w->body.get(), depth);
    } else if (const auto* f = s.kind.get_if<k::For>()) {
      body(f->body.get(), depth);
    } else if (const auto* fe = s.kind.get_if<k::Foreach>()) {
      body(fe->body.get(), depth);
    } else if (const auto* sub = s.kind.get_if<k::Subroutine>()) {
      body(sub->body.get(), depth);
    } else if (const auto* e = s.kind.get_if<k::ExpressionStatement>()) {
      if (e->expression) error_check(*e->expression);
    } else if (const auto* sm = s.kind.get_if<k::StatementModifier>()) {
      if (sm->statement)
        if (const auto* e = sm->statement->kind.get_if<k::ExpressionStatement>(); e && e->expression)
          error_check(*e->expression);
    }
  }

  // `CALL or die "Failed to NAME: $!"` (`defined(CALL)` for `read`): the
  // call is the statement's whole expression, so `or`, the loosest operator,
  // takes exactly the call.
  void error_check(const parser::Node& n) {
    const auto* f = n.kind.get_if<k::FunctionCall>();
    if (!f) return;
    static const std::set<std::string_view> kIo = {"open", "read", "seek", "close", "print", "write", "printf", "truncate"};
    if (!kIo.contains(f->name)) return;
    // These fail at once on what is no handle (`close("x")` is false), so
    // the check would always die: only where the text shows a handle.
    if ((f->name == "close" || f->name == "read" || f->name == "seek") &&
        !(f->args.empty() ? f->name == "close" : shows_handle(f->args.front())))
      return;
    const std::string_view code = span_text(text_, n);
    if (code.size() < f->name.size() || code.substr(0, f->name.size()) != f->name) return;
    std::size_t window_end = std::min(n.location.end + 50, text_.size());
    while (window_end > n.location.end && !on_char_boundary(text_, window_end)) --window_end;
    const std::string_view after = span_text(text_, n.location.end, window_end);
    for (std::string_view w : {" or ", " || ", "die", "warn"})
      if (after.find(w) != std::string_view::npos) return;
    CodeAction a;
    a.title = "Add error checking to '" + f->name + "'";
    a.kind = CodeActionKind::RefactorRewrite;
    // `read` returns 0 at end of file and undef only on error: checking its
    // truth would die on every file read to its end.
    const std::string call = f->name == "read" ? "defined(" + std::string(code) + ")" : std::string(code);
    a.edits.push_back({n.location.start, n.location.end, call + " or die \"Failed to " + f->name + ": $!\""});
    out_.push_back(std::move(a));
  }

  // A bareword or glob handle, or a `$name` that the innermost named sub
  // (else the file) opens or takes from a glob, and never sets to anything
  // but that or an argument (`shift`, `@_`): an argument alone may be a
  // file's name.
  bool shows_handle(const parser::Node& arg) {
    if (arg.kind.is<k::Identifier>() || arg.kind.is<k::Typeglob>()) return true;
    const auto* v = arg.kind.get_if<k::Variable>();
    if (!v || v->sigil != "$") return false;
    const std::string key = variable_key(*v);
    if (key.empty()) return false;
    const auto names_it = [&](const parser::Node* x) {
      return x && contains_node(*x, [&](const parser::Node& y) {
               const auto* yv = y.kind.get_if<k::Variable>();
               return yv && variable_key(*yv) == key;
             });
    };
    bool handle = false, other = false;
    const auto assigned = [&](const parser::Node* r) {
      if (!r) return;
      if (const auto* u = r->kind.get_if<k::Unary>(); u && u->op == "\\" && u->operand) r = u->operand.get();
      if (r->kind.is<k::Typeglob>()) {
        handle = true;
        return;
      }
      const auto* c = r->kind.get_if<k::FunctionCall>();
      const auto* rv = r->kind.get_if<k::Variable>();
      if (!(c && c->name == "shift" && c->args.empty()) && !(rv && rv->sigil == "@" && rv->name == "_")) other = true;
    };
    const parser::Node* scope = root_;
    for (const parser::Node* p : path_)
      if (p->kind.is<k::Subroutine>()) scope = p;
    // One walk per scope and name: a range over a whole script may hold
    // hundreds of calls on the same handle.
    const auto [known, fresh] = handles_.try_emplace({scope, key}, false);
    if (!fresh) return known->second;
    contains_node(*scope, [&](const parser::Node& x) {
      if (const auto* c = x.kind.get_if<k::FunctionCall>()) {
        static const std::set<std::string_view> kOpens = {"open", "sysopen", "pipe", "socket", "socketpair", "accept"};
        const std::size_t handles = c->name == "pipe" || c->name == "socketpair" ? 2 : 1;
        if (kOpens.contains(c->name))
          for (std::size_t i = 0; i < c->args.size() && i < handles; ++i) {
            const parser::Node* h = &c->args[i];
            if (const auto* d = h->kind.get_if<k::VariableDeclaration>()) h = d->declared_and_initializer().first;
            const auto* hv = h ? h->kind.get_if<k::Variable>() : nullptr;
            if (hv && variable_key(*hv) == key) handle = true;
          }
      } else if (const auto* a = x.kind.get_if<k::Assignment>()) {
        if (names_it(a->lhs.get())) assigned(a->rhs.get());
      } else if (const auto* d = x.kind.get_if<k::VariableDeclaration>()) {
        const auto [declared, value] = d->declared_and_initializer();
        if (names_it(declared)) assigned(value);
      } else if (const auto* l = x.kind.get_if<k::VariableListDeclaration>()) {
        bool named = false;
        for (const parser::Node& e : l->variables) named = named || names_it(&e);
        if (named) assigned(l->initializer.get());
      }
      return false;
    });
    return known->second = handle && !other;
  }

  // Skips blanks from `p`; none of a comment.
  std::size_t skip_blanks(std::size_t p, std::size_t limit) const {
    while (p < limit && blank(text_[p])) ++p;
    return p;
  }

  void postfix_if(const parser::Node& s, const k::If& i) {
    const std::string keyword = i.keyword.value_or("if");
    if ((keyword != "if" && keyword != "unless") || !i.elsif_branches.empty() || i.else_branch || !i.condition ||
        !i.then_branch)
      return;
    const auto* then = i.then_branch->kind.get_if<k::Block>();
    if (!then || then->statements.size() != 1) return;
    const parser::Node& only = then->statements[0];
    if (!only.kind.is<k::ExpressionStatement>() && !only.kind.is<k::Return>() && !only.kind.is<k::LoopControl>()) return;
    const parser::Node* cond = i.condition.get();
    if (keyword == "unless") {
      const auto* u = cond->kind.get_if<k::Unary>();
      if (!u || !u->operand || cond->location.start != s.location.start) return;
      cond = u->operand.get();
    }
    const std::string_view stmt = span_text(text_, only);
    if (stmt.empty() || stmt.size() > 79 || stmt.find('\n') != std::string_view::npos) return;
    // The block is a scope: a declaration or `local` in it, and the capture
    // variables a match in it sets, end with it; a heredoc's body would be
    // left behind.
    const auto scoped = [](const parser::Node& x) {
      return is_declaration(x) || x.kind.is<k::Heredoc>() || x.kind.is<k::Match>() || x.kind.is<k::Substitution>() ||
             x.kind.is<k::Regex>() || x.kind.is<k::Error>();
    };
    if (contains_node(only, scoped) || contains_node(*cond, scoped)) return;
    // Nothing but blanks between the pieces: a comment would be lost.
    const std::size_t end = std::min(s.location.end, text_.size());
    std::size_t p = s.location.start;
    if (text_.substr(p, keyword.size()) != keyword) return;
    p = skip_blanks(p + keyword.size(), end);
    if (p >= end || text_[p] != '(') return;
    p = skip_blanks(p + 1, end);
    if (p != cond->location.start || cond->location.end > end) return;
    p = skip_blanks(cond->location.end, end);
    if (p >= end || text_[p] != ')') return;
    p = skip_blanks(p + 1, end);
    if (p >= end || text_[p] != '{' || p != i.then_branch->location.start) return;
    p = skip_blanks(p + 1, end);
    if (p != only.location.start) return;
    p = skip_blanks(only.location.end, end);
    if (p < end && text_[p] == ';') p = skip_blanks(p + 1, end);
    if (p + 1 != end || text_[p] != '}') return;
    CodeAction a;
    a.title = "Convert to postfix if";
    a.kind = CodeActionKind::RefactorRewrite;
    a.edits.push_back({s.location.start, end,
                       std::string(stmt) + " " + keyword + " " + std::string(span_text(text_, *cond)) + ";"});
    out_.push_back(std::move(a));
  }

  void extract_subroutine(const parser::Node& node, const k::Block& block) {
    if (block.statements.empty() || path_.empty()) return;
    const std::size_t bs = node.location.start, be = node.location.end;
    if (be > text_.size() || be < bs + 2 || text_[bs] != '{' || text_[be - 1] != '}') return;
    const parser::Node& top = *path_.front();
    // The sub goes at the start of the top-level statement's line.
    const std::size_t at = line_start_of(text_, top.location.start);
    for (std::size_t p = at; p < top.location.start; ++p)
      if (text_[p] != ' ' && text_[p] != '\t') return;

    Surroundings around;
    around.frame = &top;
    SurroundingsWalk walk(node, around);
    walk.find_frame(top, 0);
    walk.collect(top, 0);
    if (!around.ok) return;

    const std::size_t cs = bs + 1, ce = be - 1;
    ExtractCheck check(text_, around.outer);
    check.contents_start_ = cs;
    check.contents_end_ = ce;
    if (!check.run(node)) return;
    const std::string_view contents = span_text(text_, cs, ce);

    // What the walk cannot see: the caller's arguments, a sub's context
    // and its caller, line numbers, jumps.
    for (std::string_view bad : {"@_", "$_[", "$#_", "&$", "&{"})
      for (std::size_t p = contents.find(bad); p != std::string_view::npos; p = contents.find(bad, p + 1))
        if (bad[0] != '&' || p == 0 || contents[p - 1] != '&') return;
    for (std::string_view word : {"wantarray", "caller", "__LINE__", "__SUB__", "goto", "local", "AUTOLOAD"})
      if (has_word(contents, word)) return;
    // A sub of the top-level statement may not be declared yet where the
    // new one is compiled: its prototype, even its name, would be unknown.
    for (const std::string& name : around.sub_names)
      if (has_word(contents, name)) return;
    // Every name of a lexical declared around the block must have been
    // read where the walk saw it: one it did not see (a comment, a string
    // it could not read) is not offered.
    std::set<std::string> outer_names;
    for (const auto& [key, info] : around.outer) outer_names.insert(key.substr(1));
    bool unseen = false;
    each_sigil_token(contents, [&](const SigilToken& t) {
      if (!t.name.empty() && outer_names.contains(t.name) && !check.accounted().contains(cs + t.at)) unseen = true;
    });
    if (unseen) return;

    const std::string_view frame_code = span_text(text_, *around.frame);
    for (const std::string& key : check.params()) {
      const std::string name = key.substr(1);
      const OuterLexical& info = around.outer.at(key);
      // A foreach variable aliases data that any call may change.
      if (info.aliased && check.calls()) return;
      // A closure or a reference could change it while the block runs.
      for (const parser::Node* c : around.closures)
        if (c->location.start >= around.frame->location.start && c->location.end <= around.frame->location.end &&
            mentions_scalar(span_text(text_, *c), name))
          return;
      if (referenced(frame_code, name)) return;
      // The parameter's `my` and one of the block's own would be one scope.
      if (check.top_declared().contains(key)) return;
    }

    const std::string name = free_sub_name(text_);
    std::string args;
    for (const std::string& key : check.params()) args += (args.empty() ? "" : ", ") + key;

    std::size_t lead = 0;
    while (lead < contents.size() && blank(contents[lead])) ++lead;
    std::size_t trail = contents.size();
    while (trail > lead && blank(contents[trail - 1])) --trail;
    if (lead == trail) return;

    std::string body(contents);
    // The closing brace goes back to the start of its line.
    const std::size_t last_break = body.find_last_of('\n');
    if (last_break != std::string::npos && body.find_first_not_of(" \t", last_break + 1) == std::string::npos)
      body.erase(last_break + 1);
    std::string header = "sub " + name + " {";
    if (!args.empty()) {
      const std::size_t first_break = contents.find('\n');
      if (first_break != std::string_view::npos && first_break < lead) {
        // The first statement's own line and indentation.
        const std::size_t ls = contents.rfind('\n', lead - 1) + 1;
        header += "\n" + std::string(contents.substr(ls, lead - ls)) + "my (" + args + ") = @_;";
      } else {
        header += " my (" + args + ") = @_;";
      }
    }
    CodeAction a;
    a.title = "Extract to subroutine";
    a.kind = CodeActionKind::RefactorExtract;
    a.edits.push_back({at, at, header + body + "}\n\n"});
    a.edits.push_back({cs + lead, cs + trail, name + "(" + args + ");"});
    out_.push_back(std::move(a));
  }

  std::string_view text_;
  const parser::Node* root_;
  std::size_t start_, end_;
  std::vector<CodeAction>& out_;
  std::vector<const parser::Node*> path_;
  std::map<std::pair<const parser::Node*, std::string>, bool> handles_;
};

} // namespace

void statement_refactorings(std::string_view text, const parser::Node& root, std::size_t start, std::size_t end,
                            std::vector<CodeAction>& out) {
  if (const auto* program = root.kind.get_if<k::Program>()) {
    StatementWalk walk(text, root, start, end, out);
    walk.statements(program->statements, 0);
  }
}

} // namespace vandrel::ide::code_actions
