// The anonymous subs of a `use` list the tree keeps as words
// (`use overload '-' => sub { my $c ... }, ...`): a variable inside one is
// that sub's own, not the list's.
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel::semantic {

class UseListSubs {
public:
  // Fed every word of the list in order: true for the words of a sub
  // (`sub`, its braces and its body), false for the list's own.
  bool inside(std::string_view word) {
    if (depth_ > 0 || pending_) {
      if (word == "{") {
        ++depth_;
        pending_ = false;
      } else if (word == "}" && depth_ > 0) {
        --depth_;
      } else if (pending_ && (word == "," || word == "=>" || word == ";")) {
        pending_ = false; // `sub` was a word, not a sub
      }
      if (depth_ > 0 || pending_ || word == "}") return true;
    }
    if (word == "sub") {
      pending_ = true;
      return true;
    }
    return false;
  }

private:
  bool pending_ = false;
  std::size_t depth_ = 0;
};

} // namespace vandrel::semantic
