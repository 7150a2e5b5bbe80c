// `NodeListBuilder`: one list of nodes under construction, kept on a stack
// shared by every list the parser is building at the moment. Lists nest the
// way the descent does (a block's statements hold calls whose arguments hold
// blocks), so each one occupies the top of the stack while it grows; the
// finished list then costs one allocation of its exact size, instead of the
// series of regrowths a vector of its own would make.
#pragma once

#include "parser/syntax/node.hpp"

#include <cassert>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace vandrel::parser {

class NodeListBuilder {
public:
  explicit NodeListBuilder(std::vector<Node>& stack) noexcept : stack_(stack), base_(stack.size()) {}
  NodeListBuilder(const NodeListBuilder&) = delete;
  NodeListBuilder& operator=(const NodeListBuilder&) = delete;
  // An unfinished list (a failed parse) gives its nodes up.
  ~NodeListBuilder() { truncate(); }

  // Only the newest live builder may grow: an older one adding a node would
  // slip it under the newer one's list.
  void push_back(Node node) { stack_.push_back(std::move(node)); }
  template <class... Args>
  Node& emplace_back(Args&&... args) {
    return stack_.emplace_back(std::forward<Args>(args)...);
  }

  std::size_t size() const { return stack_.size() - base_; }
  bool empty() const { return stack_.size() == base_; }
  Node& back() {
    assert(!empty());
    return stack_.back();
  }
  Node& operator[](std::size_t i) { return stack_[base_ + i]; }

  // The finished list; the builder is empty again afterwards.
  std::vector<Node> take() {
    const auto first = stack_.begin() + static_cast<std::ptrdiff_t>(base_);
    std::vector<Node> out(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
    truncate();
    return out;
  }

private:
  void truncate() {
    assert(stack_.size() >= base_);
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end());
  }

  std::vector<Node>& stack_;
  std::size_t base_;
};

} // namespace vandrel::parser
