// What a module file may run while it loads; see load_reach.hpp.
#include "ide/rename/load_reach.hpp"

#include "ide/rename/delete_guard.hpp"
#include "ide/rename/lexical_rename.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>

namespace vandrel::ide::rename {


namespace load_time {

bool is_phase_name(std::string_view name) {
  static constexpr std::array kPhases = {std::string_view("BEGIN"), std::string_view("UNITCHECK"),
                                         std::string_view("CHECK"), std::string_view("INIT"),
                                         std::string_view("END")};
  return std::find(kPhases.begin(), kPhases.end(), name) != kPhases.end();
}

std::string_view last_component(std::string_view name) {
  const std::size_t colons = name.rfind("::");
  if (colons != std::string_view::npos) name.remove_prefix(colons + 2);
  if (const std::size_t tick = name.rfind('\''); tick != std::string_view::npos) name.remove_prefix(tick + 1);
  return name;
}

// The word before `at` in `text`, blanks skipped (`my` in `my sub f`).
std::string_view word_before(std::string_view text, std::size_t at) {
  std::size_t end = std::min(at, text.size());
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  std::size_t start = end;
  while (start > 0 && is_name_byte(text[start - 1])) --start;
  return text.substr(start, end - start);
}

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

} // namespace load_time

bool is_module_file(std::string_view uri) { return uri.ends_with(".pm"); }

LoadReach::LoadReach(std::string_view text, const parser::Node& root) : text_(text) {
  // The outermost subs, phase blocks and class bodies, and among them the
  // named subs a string eval may stand in; each name of a sub (one nested
  // in a named sub too: calling it runs code inside that sub) leads to the
  // outermost named sub holding it.
  std::unordered_map<std::string, std::vector<std::size_t>, load_time::NameHash, std::equal_to<>> names;
  std::vector<std::pair<std::string, std::size_t>> nested; // (name, offset) of named subs inside another
  std::size_t outer_end = 0;
  parser::walk(root, [&](const parser::Node& node) {
    const auto* sub = node.kind.get_if<parser::kinds::Subroutine>();
    const bool closure = sub || node.kind.is<parser::kinds::PhaseBlock>() || node.kind.is<parser::kinds::Method>() ||
                         node.kind.is<parser::kinds::Class>();
    if (!closure) return;
    const std::size_t start = node.location.start, end = std::max(node.location.end, start);
    if (start < outer_end) {
      if (sub && sub->name) nested.emplace_back(std::string(load_time::last_component(*sub->name)), start);
      return;
    }
    outer_end = end;
    closures_.push_back({start, end});
    // `my sub f` and `state sub f` are closures made as the file runs;
    // `sub BEGIN` is a phase block.
    if (!sub || !sub->name || load_time::is_phase_name(*sub->name) || sub->declarator) return;
    const std::string_view before = load_time::word_before(text_, start);
    if (before == "my" || before == "state" || before == "our") return;
    names[std::string(load_time::last_component(*sub->name))].push_back(named_.size());
    named_.push_back({start, end});
  });
  for (const auto& [name, at] : nested)
    if (const std::size_t r = named_at(at); r < named_.size()) names[name].push_back(r);

  // Per region (each named sub, then the rest of the file): the named subs
  // its words name; whether it holds a call that may reach any sub; whether
  // it calls a method found elsewhere on a value of unknown class; whether
  // the file's class may become such a value there (`__PACKAGE__`, `bless`,
  // `caller`, the package's name in a string).
  const std::size_t rest = named_.size();
  std::vector<std::vector<std::size_t>> calls(rest + 1);
  std::vector<bool> any(rest + 1, false), value_call(rest + 1, false), own_class(rest + 1, false);
  const auto region_of = [&](std::size_t at) { return named_at(at); };
  const auto is_file_sub = [&](std::string_view name) { return names.find(name) != names.end(); };

  // Packages of this file: a method of one found elsewhere (a parent's)
  // may call back any method of the file's.
  std::unordered_set<std::string, load_time::NameHash, std::equal_to<>> packages{"__PACKAGE__"};
  std::vector<std::pair<std::size_t, std::size_t>> package_names; // the names in `package NAME`
  parser::walk(root, [&](const parser::Node& node) {
    if (const auto* p = node.kind.get_if<parser::kinds::Package>()) {
      packages.insert(p->name);
      package_names.emplace_back(p->name_span.start, p->name_span.end);
    } else if (const auto* c = node.kind.get_if<parser::kinds::Class>()) {
      packages.insert(c->name);
      if (c->name_span) package_names.emplace_back(c->name_span->start, c->name_span->end);
    }
  });
  enum class Receiver : std::uint8_t { OwnClass, OtherClass, Value };
  const auto receiver = [&](const parser::Node* object) {
    std::string_view name;
    if (!object) return Receiver::Value;
    if (const auto* id = object->kind.get_if<parser::kinds::Identifier>()) name = id->name;
    else if (const auto* s = object->kind.get_if<parser::kinds::String>(); s && !s->interpolated) name = s->value;
    else return Receiver::Value;
    if (name.ends_with("::")) name.remove_suffix(2);
    if (name.empty() || name.front() == '$') return Receiver::Value;
    return packages.contains(name) ? Receiver::OwnClass : Receiver::OtherClass;
  };
  const auto literal_argument = [](const parser::kinds::NodeList& args) {
    const auto* s = args.empty() ? nullptr : args.front().kind.get_if<parser::kinds::String>();
    return s && !s->interpolated;
  };
  // Exporter's lists name subs it aliases into an importer, never calls:
  // their words call nothing.
  std::vector<std::pair<std::size_t, std::size_t>> export_lists;
  const auto is_export_list = [](const parser::Node* n) {
    const auto* v = n ? n->kind.get_if<parser::kinds::Variable>() : nullptr;
    return v && ((v->sigil == "@" && (v->name == "EXPORT" || v->name == "EXPORT_OK")) ||
                 (v->sigil == "%" && v->name == "EXPORT_TAGS"));
  };
  parser::walk(root, [&](const parser::Node& node) {
    const parser::Node* list = nullptr;
    if (const auto* d = node.kind.get_if<parser::kinds::VariableDeclaration>();
        d && is_export_list(d->variable.get()))
      list = d->initializer.get();
    else if (const auto* a = node.kind.get_if<parser::kinds::Assignment>(); a && is_export_list(a->lhs.get()))
      list = a->rhs.get();
    if (list) export_lists.emplace_back(list->location.start, list->location.end);
  });
  const auto in_export_list = [&](std::size_t at) {
    return std::any_of(export_lists.begin(), export_lists.end(),
                       [at](const auto& span) { return span.first <= at && at < span.second; });
  };

  parser::walk(root, [&](const parser::Node& node) {
    const std::size_t r = region_of(node.location.start);
    const auto method_call = [&](std::string_view method, const parser::Node* object, const parser::kinds::NodeList& args) {
      // `->$m`, `->SUPER::m`, `->can($m)`: a sub the text does not name.
      if (method.empty() || method.front() == '$' || method.find("::") != std::string_view::npos ||
          method.find('\'') != std::string_view::npos || (method == "can" && !literal_argument(args))) {
        any[r] = true;
        return;
      }
      if (is_file_sub(method)) return; // a word the scan below reads
      switch (receiver(object)) {
      case Receiver::OwnClass: any[r] = true; break;
      case Receiver::Value: value_call[r] = true; break;
      case Receiver::OtherClass: break;
      }
    };
    if (const auto* m = node.kind.get_if<parser::kinds::MethodCall>()) {
      method_call(m->method, m->object.get(), m->args);
    } else if (const auto* i = node.kind.get_if<parser::kinds::IndirectCall>()) {
      method_call(i->method, i->object.get(), i->args);
    } else if (const auto* f = node.kind.get_if<parser::kinds::FunctionCall>()) {
      if (load_time::last_component(f->name) == "can") any[r] = true;
    } else if (const auto* e = node.kind.get_if<parser::kinds::Eval>();
               e && e->block && !e->block->kind.is<parser::kinds::Block>()) {
      // Text made at run time may call anything; a literal's words are read below.
      const auto* s = e->block->kind.get_if<parser::kinds::String>();
      const auto* h = e->block->kind.get_if<parser::kinds::Heredoc>();
      if (!(s && !s->interpolated) && !(h && !h->interpolated && !h->command)) any[r] = true;
    } else if (const auto* s = node.kind.get_if<parser::kinds::Substitution>()) {
      if (std::count(s->modifiers.begin(), s->modifiers.end(), 'e') >= 2) any[r] = true;
    }
  });

  // Words: a sub's name anywhere in code, a string or a quoted word (a
  // call, `\&f`, `can('f')`, `use overload '+' => 'f'`). `&$code` and
  // `&{...}` call what a value names.
  using lexer::TokenType;
  lexer::PerlLexer lexer(text_);
  lexer.emit_heredoc_bodies = true;
  std::optional<lexer::Token> token;
  std::optional<lexer::Token> ampersand;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const TokenType type = token->token_type;
    if (type == TokenType::Whitespace || type == TokenType::Newline || type == TokenType::Comment ||
        type == TokenType::Pod || type == TokenType::DataMarker || type == TokenType::DataBody) {
      ampersand.reset();
      continue;
    }
    const std::size_t start = std::min<std::size_t>(token->start, text_.size());
    const std::size_t end = std::clamp<std::size_t>(token->end, start, text_.size());
    const std::size_t region = region_of(start);
    if (ampersand && ampersand->end == token->start &&
        (type == TokenType::LeftBrace || (type == TokenType::Identifier && token->text.starts_with('$'))))
      any[region] = true;
    ampersand.reset();
    if (type == TokenType::Operator && token->text == "&") ampersand = token;
    const std::string_view spelled = text_.substr(start, end - start);
    if (type == TokenType::Keyword || type == TokenType::Identifier) {
      const std::string_view word = load_time::last_component(token->text);
      if (word == "__PACKAGE__" || word == "bless" || word == "caller") own_class[region] = true;
    }
    for (const std::string& package : packages) {
      if (package == "__PACKAGE__") continue;
      for (std::size_t at = spelled.find(package); at != std::string_view::npos; at = spelled.find(package, at + 1)) {
        const std::size_t after = at + package.size();
        const bool whole = (at == 0 || !(is_name_byte(spelled[at - 1]) || spelled[at - 1] == ':')) &&
                           (after >= spelled.size() || !(is_name_byte(spelled[after]) || spelled[after] == ':'));
        const bool declared = std::any_of(package_names.begin(), package_names.end(), [&](const auto& span) {
          return span.first <= start + at && start + at < span.second;
        });
        if (whole && !declared) own_class[region] = true;
      }
    }
    if (in_export_list(start)) continue;
    for (std::size_t p = 0; p < spelled.size();) {
      if (!is_name_byte(spelled[p])) {
        ++p;
        continue;
      }
      std::size_t q = p;
      while (q < spelled.size() && is_name_byte(spelled[q])) ++q;
      if (const auto it = names.find(spelled.substr(p, q - p)); it != names.end())
        calls[region].insert(calls[region].end(), it->second.begin(), it->second.end());
      p = q;
    }
  }

  // From the rest of the file and the subs perl calls on its own, through
  // the names each reached sub holds.
  reached_.assign(rest, false);
  std::deque<std::size_t> queue{rest};
  for (const auto& [name, regions] : names)
    if (perl_calls_by_name(name))
      for (const std::size_t r : regions)
        if (!reached_[r]) {
          reached_[r] = true;
          queue.push_back(r);
        }
  bool makes_own = false, calls_values = false;
  while (!queue.empty()) {
    const std::size_t r = queue.front();
    queue.pop_front();
    if (any[r]) any_call_ = true;
    makes_own = makes_own || own_class[r];
    calls_values = calls_values || value_call[r];
    for (const std::size_t to : calls[r])
      if (!reached_[to]) {
        reached_[to] = true;
        queue.push_back(to);
      }
  }
  // A value that may be the file's class, with a method found elsewhere
  // called on some value: that method may call any of the file's.
  if (makes_own && calls_values) any_call_ = true;
}

std::size_t LoadReach::named_at(std::size_t at) const {
  auto it = std::upper_bound(named_.begin(), named_.end(), at,
                             [](std::size_t a, const Region& r) { return a < r.start; });
  if (it == named_.begin()) return named_.size();
  --it;
  return at < it->end ? static_cast<std::size_t>(it - named_.begin()) : named_.size();
}

bool LoadReach::at_file_level(std::size_t at) const {
  auto it = std::upper_bound(closures_.begin(), closures_.end(), at,
                             [](std::size_t a, const Region& r) { return a < r.start; });
  if (it == closures_.begin()) return true;
  --it;
  return at >= it->end;
}

bool LoadReach::eval_out_of_reach(std::size_t at, std::string_view bare) const {
  const std::size_t r = named_at(at);
  if (r >= named_.size() || any_call_ || reached_[r]) return false;
  return sigilled_names(text_, {named_[r].start, named_[r].end}, bare).empty();
}

} // namespace vandrel::ide::rename
