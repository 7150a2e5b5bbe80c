// The `monkey_patch` walk: packages, loops, the scalars, arrays and hashes a
// file fills from literals are followed in source order, a `my` ending with
// its block. Its depth and the number of names one expression may stand for
// are bounded, so a hostile nesting or product stops the walk rather than
// the stack or the memory.
#include "semantic/classes/monkey_patch.hpp"

#include "base/text.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/classes/names.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vandrel::semantic::classes {

namespace {

using namespace parser::kinds;
using parser::Node;

// One name an expression stands for, and where the text writes the literal
// it came from; `verbatim` while the name is that literal's own text.
struct Word {
  std::string text;
  base::ByteSpan span;
  bool verbatim = true;
};
using Words = std::vector<Word>;

bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The characters of one side of `tr`, ranges expanded; nothing for an
// escape or a range perl would read otherwise.
std::optional<std::string> tr_characters(std::string_view side) {
  std::string out;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const char c = side[i];
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c == '-' && i > 0 && i + 1 < side.size()) {
      const char from = side[i - 1], to = side[i + 1];
      if (to == '\\' || from > to) return std::nullopt;
      for (char x = static_cast<char>(from + 1); x <= to && x > from; ++x) out.push_back(x);
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

class PatchWalk {
public:
  explicit PatchWalk(std::string_view text) : text_(text) {}

  void visit(const Node& n, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* b = n.kind.get_if<Block>()) {
      const std::string saved = package_;
      const std::size_t scope = scalars_.size();
      for (const Node& statement : b->statements) visit(statement, depth + 1);
      package_ = saved;
      scalars_.resize(scope);
      return;
    }
    if (const auto* p = n.kind.get_if<Package>()) {
      if (!p->block) {
        package_ = p->name;
        return;
      }
      const std::string saved = std::exchange(package_, p->name);
      visit(*p->block, depth + 1);
      package_ = saved;
      return;
    }
    if (const auto* d = n.kind.get_if<VariableDeclaration>()) declare(*d);
    if (const auto* a = n.kind.get_if<Assignment>()) {
      assign(*a);
      if (sub_depth_ == 0) install(*a);
    }
    if (const auto* sub = n.kind.get_if<Subroutine>(); sub && sub->name) {
      // a named sub's body runs when called, not when the file loads
      ++sub_depth_;
      n.for_each_child([&](const Node& child) { visit(child, depth + 1); });
      --sub_depth_;
      return;
    }
    if (const auto* t = n.kind.get_if<Transliteration>()) transliterate(*t);
    if (const auto* loop = n.kind.get_if<Foreach>(); loop && loop->variable && loop->list && loop->body) {
      const auto read = read_loop_names(*loop->variable, *loop->list);
      if (read) {
        const std::size_t scope = scalars_.size();
        scalars_.emplace_back(read->variable, list_words(*loop->list, 0));
        visit(*loop->body, depth + 1);
        scalars_.resize(scope);
        return;
      }
    }
    if (const auto* m = n.kind.get_if<StatementModifier>(); m && m->statement) {
      // `... for LIST`: `$_` takes each name
      if (const auto read = read_postfix_loop_names(*m)) {
        const std::size_t scope = scalars_.size();
        scalars_.emplace_back(read->variable, list_words(*m->condition, 0));
        visit(*m->statement, depth + 1);
        scalars_.resize(scope);
        return;
      }
    }
    if (const auto* call = n.kind.get_if<FunctionCall>();
        call && (call->name == "monkey_patch" || call->name.ends_with("::monkey_patch")))
      patch(*call);
    n.for_each_child([&](const Node& child) { visit(child, depth + 1); });
  }

  std::vector<PatchedSub> take() { return std::move(out_); }

private:
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxEvalDepth = 64;
  static constexpr std::size_t kMaxWords = 4096;

  void declare(const VariableDeclaration& d) {
    const auto [variable, initializer] = d.declared_and_initializer();
    const auto* v = variable ? variable->kind.get_if<Variable>() : nullptr;
    if (!v) return;
    if (v->sigil == "$") {
      scalars_.emplace_back(v->name, initializer ? scalar_words(*initializer, 0) : std::nullopt);
      // `my $sub = sub {...}`: a glob given `$sub` installs that sub
      if (initializer && initializer->kind.is<Subroutine>()) code_scalars_.insert(v->name);
      else code_scalars_.erase(v->name);
    } else if (v->sigil == "@" && initializer) {
      if (auto words = list_words(*initializer, 0)) arrays_[v->name] = std::move(*words);
      else arrays_.erase(v->name);
    } else if (v->sigil == "%" && initializer) {
      if (auto keys = hash_keys(*initializer)) hashes_[v->name] = std::move(*keys);
      else hashes_.erase(v->name);
    }
  }
  // `$x = ...` and `$x .= ...` on a scalar the walk follows; `@x = LIST`.
  void assign(const Assignment& a) {
    const auto* v = a.lhs ? a.lhs->kind.get_if<Variable>() : nullptr;
    if (v && v->sigil == "@" && a.rhs && a.op == "=") {
      if (auto words = list_words(*a.rhs, 0)) arrays_[v->name] = std::move(*words);
      else arrays_.erase(v->name);
      return;
    }
    if (!v || v->sigil != "$" || !a.rhs || !bound(v->name)) return;
    std::optional<Words> value;
    if (a.op == "=") value = scalar_words(*a.rhs, 0);
    else if (a.op == ".=") value = joined(scalar(v->name), scalar_words(*a.rhs, 0));
    scalars_.emplace_back(v->name, std::move(value));
  }
  // `$x =~ tr/A/B/` (or `y`) on a scalar the walk follows: perl's
  // character-for-character replacement, the last replacement character
  // repeated, or under `d` the characters past the replacement list
  // deleted; `c` and `s` make it something else, `r` leaves `$x` alone.
  void transliterate(const Transliteration& t) {
    const auto* v = t.expr ? t.expr->kind.get_if<Variable>() : nullptr;
    if (!v || v->sigil != "$" || !bound(v->name) || t.modifiers.find('r') != std::string::npos) return;
    std::optional<Words> value;
    const auto search = tr_characters(t.search);
    auto replace = tr_characters(t.replace);
    const bool remove = t.modifiers == "d";
    if (auto words = scalar(v->name); words && search && replace && (t.modifiers.empty() || remove) && !t.negated) {
      if (replace->empty() && !remove) replace = search;
      for (Word& w : *words) {
        std::string changed;
        for (const char c : w.text) {
          const auto at = search->find(c);
          if (at == std::string::npos) changed.push_back(c);
          else if (at < replace->size()) changed.push_back((*replace)[at]);
          else if (!remove) changed.push_back(replace->back());
        }
        w.verbatim = w.verbatim && changed == w.text;
        w.text = std::move(changed);
      }
      value = std::move(words);
    }
    scalars_.emplace_back(v->name, std::move(value));
  }

  bool bound(const std::string& name) const {
    for (const auto& [variable, words] : scalars_)
      if (variable == name) return true;
    return false;
  }
  std::optional<Words> scalar(const std::string& name) const {
    for (auto it = scalars_.rbegin(); it != scalars_.rend(); ++it)
      if (it->first == name) return it->second;
    return std::nullopt;
  }

  // The names a scalar expression stands for, one per value a loop gives it.
  std::optional<Words> scalar_words(const Node& n, int depth) {
    if (depth > kMaxEvalDepth) return std::nullopt;
    if (const auto* s = n.kind.get_if<String>()) {
      if (s->interpolated && s->value.find_first_of("$@") != std::string::npos) return interpolated(*s);
      auto bare = normalize_symbol_name(s->value);
      if (!bare) return std::nullopt;
      return Words{Word{std::move(*bare), n.location}};
    }
    if (const auto* v = n.kind.get_if<Variable>(); v && v->sigil == "$") return scalar(v->name);
    if (const auto* b = n.kind.get_if<Binary>(); b && b->op == "." && b->left && b->right)
      return joined(scalar_words(*b->left, depth + 1), scalar_words(*b->right, depth + 1));
    if (const auto* f = n.kind.get_if<FunctionCall>(); f && f->args.size() <= 1) {
      char (*change)(char) = nullptr;
      bool first_only = false;
      if (f->name == "lc" || f->name == "lcfirst") change = ascii_lower;
      else if (f->name == "uc" || f->name == "ucfirst") change = ascii_upper;
      if (!change) return std::nullopt;
      first_only = f->name.ends_with("first");
      auto words = f->args.empty() ? scalar("_") : scalar_words(f->args.front(), depth + 1);
      if (!words) return std::nullopt;
      for (Word& w : *words) {
        std::string changed = w.text;
        for (std::size_t i = 0; i < changed.size() && (i == 0 || !first_only); ++i) changed[i] = change(changed[i]);
        w.verbatim = w.verbatim && changed == w.text;
        w.text = std::move(changed);
      }
      return words;
    }
    return std::nullopt;
  }
  // "${name}_p" and "x_$name": plain text and scalars the walk follows.
  std::optional<Words> interpolated(const String& s) const {
    std::string_view body = s.value;
    if (body.size() < 2 || body.front() != '"' || body.back() != '"') return std::nullopt;
    body = body.substr(1, body.size() - 2);
    std::optional<Words> out = Words{Word{"", {}, false}};
    std::string plain;
    for (std::size_t i = 0; i < body.size();) {
      const char c = body[i];
      if (c == '\\' || c == '@') return std::nullopt;
      if (c != '$') {
        plain.push_back(c);
        ++i;
        continue;
      }
      const bool braced = i + 1 < body.size() && body[i + 1] == '{';
      std::size_t from = i + (braced ? 2 : 1), to = from;
      while (to < body.size() && word_byte(body[to])) ++to;
      if (to == from) return std::nullopt;
      if (braced) {
        if (to >= body.size() || body[to] != '}') return std::nullopt;
      } else if (to < body.size() && (body[to] == ':' || body[to] == '[' || body[to] == '{' || body[to] == '-')) {
        return std::nullopt; // a package variable, an element, a method: more than the scalar
      }
      out = joined(std::move(out), Words{Word{std::exchange(plain, {}), {}, false}});
      out = joined(std::move(out), scalar(std::string(body.substr(from, to - from))));
      if (!out) return std::nullopt;
      i = to + (braced ? 1 : 0);
    }
    return joined(std::move(out), Words{Word{std::move(plain), {}, false}});
  }
  // Every left name joined with every right one.
  static std::optional<Words> joined(std::optional<Words> left, std::optional<Words> right) {
    if (!left || !right || left->size() * right->size() > kMaxWords) return std::nullopt;
    Words out;
    for (const Word& l : *left)
      for (const Word& r : *right) {
        const bool l_empty = l.text.empty() && !l.verbatim;
        const bool r_empty = r.text.empty() && !r.verbatim;
        const Word& from = l_empty ? r : l;
        out.push_back(Word{l.text + r.text, from.span, (l_empty && r.verbatim) || (r_empty && l.verbatim)});
      }
    return out;
  }

  // A list's names: literals (quote-words each where the text writes it),
  // scalars the walk follows, arrays the file fills, `keys` of a hash it
  // fills, a `map` over any of them. Nothing when one element is computed.
  std::optional<Words> list_words(const Node& list, int depth) {
    if (depth > kMaxEvalDepth) return std::nullopt;
    Words out;
    const bool known = parser::for_each_list_item(list, [&](const Node& n) {
      std::optional<Words> words;
      if (const auto* s = n.kind.get_if<String>(); s && !(s->interpolated && s->value.find_first_of("$@") != std::string::npos))
        words = literal_words(n, *s);
      else if (const auto* v = n.kind.get_if<Variable>(); v && v->sigil == "@") {
        if (const auto it = arrays_.find(v->name); it != arrays_.end()) words = it->second;
      } else if (const auto* f = n.kind.get_if<FunctionCall>(); f && f->name == "keys" && f->args.size() == 1) {
        if (const auto* h = f->args.front().kind.get_if<Variable>(); h && h->sigil == "%")
          if (const auto it = hashes_.find(h->name); it != hashes_.end()) words = it->second;
      } else if (const auto it = f && f->args.empty() ? lists_.find(f->name) : lists_.end(); it != lists_.end()) {
        words = list_words(*it->second, depth + 1);
      } else if (f && f->name == "map") {
        words = mapped(*f, false, depth + 1);
      } else if (f && (f->name == "sort" || f->name == "reverse") && !f->args.empty() &&
                 !f->args.front().kind.is<Block>()) {
        words = Words{}; // the same names; their order does not matter here
        for (const Node& arg : f->args) {
          auto more = list_words(arg, depth + 1);
          if (!more || words->size() + more->size() > kMaxWords) return false;
          words->insert(words->end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
        }
      } else {
        words = scalar_words(n, depth + 1);
      }
      if (!words || out.size() + words->size() > kMaxWords) return false;
      out.insert(out.end(), std::make_move_iterator(words->begin()), std::make_move_iterator(words->end()));
      return true;
    });
    if (!known) return std::nullopt;
    return out;
  }
  Words literal_words(const Node& n, const String& s) const {
    Words out;
    std::size_t from = n.location.start;
    const std::size_t end = std::min<std::size_t>(n.location.end, text_.size());
    for (auto& word : expand_symbol_list(s.value)) {
      const auto at = find_word(word, from, end);
      const base::ByteSpan span = at ? base::ByteSpan{*at, *at + word.size()} : n.location;
      if (at) from = *at + word.size();
      out.push_back(Word{std::move(word), span});
    }
    return out;
  }
  // `map { EXPR } LIST`, EXPR of `$_`: its value for each name of the list,
  // or, for a hash (`map { lc() => $_ } ...`), the key it gives.
  std::optional<Words> mapped(const FunctionCall& call, bool keys, int depth) {
    if (call.args.size() < 2) return std::nullopt;
    const auto* block = call.args.front().kind.get_if<Block>();
    if (!block || block->statements.size() != 1) return std::nullopt;
    const auto* statement = block->statements.front().kind.get_if<ExpressionStatement>();
    if (!statement || !statement->expression) return std::nullopt;
    const Node* value = statement->expression.get();
    if (keys) {
      if (const auto* h = value->kind.get_if<HashLiteral>(); h && h->pairs.size() == 1) value = &h->pairs.front().first;
      else if (const auto* b = value->kind.get_if<Binary>(); b && b->op == "," && b->left) value = b->left.get();
      else return std::nullopt;
    }
    Words out;
    for (std::size_t i = 1; i < call.args.size(); ++i) {
      auto items = list_words(call.args[i], depth + 1);
      if (!items) return std::nullopt;
      for (Word& item : *items) {
        scalars_.emplace_back("_", Words{std::move(item)});
        auto words = scalar_words(*value, depth + 1);
        scalars_.pop_back();
        if (!words || out.size() + words->size() > kMaxWords) return std::nullopt;
        out.insert(out.end(), std::make_move_iterator(words->begin()), std::make_move_iterator(words->end()));
      }
    }
    return out;
  }
  // The keys a hash's initializer gives it: a `map` making pairs, or a
  // flat list whose every other element, from the first, is a known name.
  std::optional<Words> hash_keys(const Node& init) {
    if (const auto* f = init.kind.get_if<FunctionCall>(); f && f->name == "map") return mapped(*f, true, 0);
    std::vector<const Node*> items;
    parser::for_each_list_item(init, [&](const Node& n) {
      items.push_back(&n);
      return true;
    });
    if (items.size() % 2 != 0) return std::nullopt;
    Words out;
    for (std::size_t i = 0; i < items.size(); i += 2) {
      auto key = scalar_words(*items[i], 0);
      if (!key || out.size() + key->size() > kMaxWords) return std::nullopt;
      out.insert(out.end(), std::make_move_iterator(key->begin()), std::make_move_iterator(key->end()));
    }
    return out;
  }
  std::optional<std::size_t> find_word(std::string_view word, std::size_t from, std::size_t end) const {
    if (word.empty() || from >= end) return std::nullopt;
    for (std::size_t at = text_.find(word, from); at != std::string_view::npos && at + word.size() <= end;
         at = text_.find(word, at + 1)) {
      const bool left = at == 0 || !word_byte(text_[at - 1]);
      const bool right = at + word.size() >= text_.size() || !word_byte(text_[at + word.size()]);
      if (left && right) return at;
    }
    return std::nullopt;
  }
  // `*$name = sub {...}`, `*{$name} = ...`, `*{"Pkg::$name"} = ...`: a code
  // reference assigned to a glob the code names installs a sub when the file
  // loads (HTTP::Tiny's accessors, CGI's tag functions). A literal glob
  // (`*name = sub ...`) is a plain declaration the symbol table reads.
  void install(const Assignment& a) {
    if (a.op != "=" || !a.lhs || !a.rhs) return;
    const auto* held = a.rhs->kind.get_if<Variable>();
    if (!a.rhs->kind.is<Subroutine>() && !(held && held->sigil == "$" && code_scalars_.contains(held->name))) return;
    std::optional<Words> words;
    const Node& target = *a.lhs;
    if (const auto* u = target.kind.get_if<Unary>(); u && u->op == "*" && u->operand) {
      const Node* name = u->operand.get();
      if (const auto* b = name->kind.get_if<Block>(); b && b->statements.size() == 1)
        if (const auto* e = b->statements.front().kind.get_if<ExpressionStatement>(); e && e->expression)
          name = e->expression.get();
      if (!name->kind.is<Block>()) words = scalar_words(*name, 0);
    } else if (const auto* g = target.kind.get_if<Typeglob>()) {
      // `*{$name}` and `*{"Pkg::$name"}` as the lexer keeps them
      std::string_view t = g->name;
      if (t.size() > 3 && t.front() == '{' && t.back() == '}') {
        t = base::trim(t.substr(1, t.size() - 2));
        if (t.size() > 1 && t.front() == '$' && std::all_of(t.begin() + 1, t.end(), word_byte))
          words = scalar(std::string(t.substr(1)));
        else if (t.size() > 1 && t.front() == '"' && t.back() == '"')
          words = interpolated(String{std::string(t), true});
      }
    }
    if (!words) return;
    for (const Word& w : *words) {
      std::string package = package_, name = w.text;
      if (const auto sep = name.rfind("::"); sep != std::string::npos) {
        package = name.substr(0, sep);
        name.erase(0, sep + 2);
        if (!is_package_name(package)) continue;
      }
      if (plain_word(name)) out_.push_back(PatchedSub{package, name, w.verbatim ? w.span : target.location, true});
    }
  }
  void patch(const FunctionCall& call) {
    if (call.args.size() < 3) return;
    std::string package;
    const Node& target = call.args[0];
    if (const auto* id = target.kind.get_if<Identifier>(); id && id->name == "__PACKAGE__") package = package_;
    else if (const auto* f = target.kind.get_if<FunctionCall>(); f && f->name == "__PACKAGE__" && f->args.empty())
      package = package_;
    else if (const auto* s = target.kind.get_if<String>(); s && !s->interpolated)
      package = normalize_symbol_name(s->value).value_or("");
    if (package.empty()) return;
    const Node& name = call.args[1];
    const auto words = scalar_words(name, 0);
    if (!words) return;
    for (const Word& w : *words)
      if (plain_word(w.text)) out_.push_back(PatchedSub{package, w.text, w.verbatim ? w.span : name.location});
  }
  static bool plain_word(std::string_view word) {
    if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
    for (const char c : word)
      if (!word_byte(c)) return false;
    return true;
  }

  std::string_view text_;
  std::string package_ = "main";
  // Scalars in scope (a loop's variable, a `my`, an assignment), innermost
  // last; no names when the value is computed, which still hides an outer
  // one of the same name.
  std::vector<std::pair<std::string, std::optional<Words>>> scalars_;
  std::unordered_map<std::string, Words> arrays_;
  std::unordered_map<std::string, Words> hashes_;
  std::unordered_set<std::string> code_scalars_; // scalars last given an anonymous sub
  std::vector<PatchedSub> out_;
  int sub_depth_ = 0;

public:
  // Named subs of the file whose body is one `return LIST` or LIST, by name
  // (CGI's `_all_html_tags`): a loop over a call of one walks that list.
  std::unordered_map<std::string, const Node*> lists_;
};

void collect_list_subs(const Node& n, std::unordered_map<std::string, const Node*>& out, int depth) {
  if (depth > 64) return;
  if (const auto* sub = n.kind.get_if<Subroutine>()) {
    if (!sub->name || !sub->body) return;
    const auto* body = sub->body->kind.get_if<Block>();
    if (!body || body->statements.size() != 1) return;
    const Node& only = body->statements.front();
    const Node* value = nullptr;
    if (const auto* r = only.kind.get_if<Return>()) value = r->value ? r->value.get() : nullptr;
    else if (const auto* e = only.kind.get_if<ExpressionStatement>()) value = e->expression ? e->expression.get() : nullptr;
    if (value) out.emplace(*sub->name, value);
    return;
  }
  if (n.kind.is<Program>() || n.kind.is<Block>() || n.kind.is<Package>())
    n.for_each_child([&](const Node& child) { collect_list_subs(child, out, depth + 1); });
}

} // namespace

bool may_install_subs(std::string_view text) {
  if (text.find("monkey_patch") != std::string_view::npos) return true;
  // `*{...} = sub` or `*$x = sub` within one statement: most computed globs
  // take references to named subs (`\&name`), which install nothing new.
  for (std::size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1)) {
    if (at + 1 >= text.size() || (text[at + 1] != '{' && text[at + 1] != '$')) continue;
    const std::size_t end = std::min(text.find(';', at), std::min(text.size(), at + 256));
    for (std::size_t eq = text.find('=', at); eq < end; eq = text.find('=', eq + 1)) {
      std::size_t i = eq + 1;
      while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
      if (text.substr(i, 3) == "sub" && (i + 3 >= text.size() || !word_byte(text[i + 3]))) return true;
      // `*{$f} = $sub`, the scalar holding an anonymous sub
      if (i + 1 < end && text[i] == '$' && word_byte(text[i + 1])) return true;
    }
  }
  return false;
}

std::vector<PatchedSub> monkey_patched_subs(const Node& root, std::string_view text) {
  PatchWalk walk(text);
  collect_list_subs(root, walk.lists_, 0);
  if (const auto* p = root.kind.get_if<Program>()) {
    for (const Node& statement : p->statements) walk.visit(statement, 1);
  } else {
    walk.visit(root, 0);
  }
  return walk.take();
}

} // namespace vandrel::semantic::classes
