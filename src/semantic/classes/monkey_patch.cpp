// The `monkey_patch` walk: packages, loops and arrays of literal words are
// followed in source order; its depth is bounded, so a hostile nesting stops
// the walk rather than the stack.
#include "semantic/classes/monkey_patch.hpp"

#include "parser/syntax/walk.hpp"
#include "semantic/classes/names.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

namespace vandrel::semantic::classes {

namespace {

using namespace parser::kinds;
using parser::Node;

using Words = std::vector<std::pair<std::string, base::ByteSpan>>;

bool word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class PatchWalk {
public:
  explicit PatchWalk(std::string_view text) : text_(text) {}

  void visit(const Node& n, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* b = n.kind.get_if<Block>()) {
      const std::string saved = package_;
      for (const Node& statement : b->statements) visit(statement, depth + 1);
      package_ = saved;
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
    if (const auto* d = n.kind.get_if<VariableDeclaration>()) {
      const auto [variable, initializer] = d->declared_and_initializer();
      const auto* v = variable ? variable->kind.get_if<Variable>() : nullptr;
      if (v && v->sigil == "@" && initializer) {
        if (auto words = literal_words(*initializer)) arrays_[v->name] = std::move(*words);
        else arrays_.erase(v->name);
      }
    }
    if (const auto* loop = n.kind.get_if<Foreach>(); loop && loop->variable && loop->list && loop->body) {
      const auto read = read_loop_names(*loop->variable, *loop->list);
      if (read) {
        loops_.emplace_back(read->variable, list_words(*loop->list));
        visit(*loop->body, depth + 1);
        loops_.pop_back();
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

  // The words of a list of literals, each where the text writes it; none
  // when any element is computed.
  std::optional<Words> literal_words(const Node& list) const {
    Words out;
    const bool literal = parser::for_each_list_item(list, [&](const Node& n) {
      const auto* s = n.kind.get_if<String>();
      if (!s || (s->interpolated && s->value.find_first_of("$@") != std::string::npos)) return false;
      std::size_t from = n.location.start;
      const std::size_t end = std::min<std::size_t>(n.location.end, text_.size());
      for (auto& word : expand_symbol_list(s->value)) {
        const auto at = find_word(word, from, end);
        const base::ByteSpan span = at ? base::ByteSpan{*at, *at + word.size()} : n.location;
        if (at) from = *at + word.size();
        out.emplace_back(std::move(word), span);
      }
      return true;
    });
    if (!literal) return std::nullopt;
    return out;
  }
  // A loop's list: literals, or one array the file filled with literals.
  std::optional<Words> list_words(const Node& list) const {
    const Node* single = &list;
    if (const auto* a = list.kind.get_if<ArrayLiteral>(); a && a->elements.size() == 1) single = &a->elements.front();
    if (const auto* v = single->kind.get_if<Variable>(); v && v->sigil == "@") {
      const auto it = arrays_.find(v->name);
      if (it == arrays_.end()) return std::nullopt;
      return it->second;
    }
    return literal_words(list);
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
    if (const auto* s = name.kind.get_if<String>()) {
      if (s->interpolated && s->value.find_first_of("$@") != std::string::npos) return;
      if (auto bare = normalize_symbol_name(s->value); bare && plain_word(*bare))
        out_.push_back(PatchedSub{std::move(package), std::move(*bare), name.location});
      return;
    }
    const auto* v = name.kind.get_if<Variable>();
    if (!v || v->sigil != "$") return;
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
      if (it->first != v->name) continue;
      if (!it->second) return;
      for (const auto& [word, span] : *it->second)
        if (plain_word(word)) out_.push_back(PatchedSub{package, word, span});
      return;
    }
  }
  static bool plain_word(std::string_view word) {
    if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
    for (const char c : word)
      if (!word_byte(c)) return false;
    return true;
  }

  std::string_view text_;
  std::string package_ = "main";
  std::vector<std::pair<std::string, std::optional<Words>>> loops_; // variable, its words; innermost last
  std::unordered_map<std::string, Words> arrays_;
  std::vector<PatchedSub> out_;
};

} // namespace

std::vector<PatchedSub> monkey_patched_subs(const Node& root, std::string_view text) {
  PatchWalk walk(text);
  if (const auto* p = root.kind.get_if<Program>()) {
    for (const Node& statement : p->statements) walk.visit(statement, 1);
  } else {
    walk.visit(root, 0);
  }
  return walk.take();
}

} // namespace vandrel::semantic::classes
