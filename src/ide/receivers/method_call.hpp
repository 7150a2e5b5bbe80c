// The `->` call whose method name holds a cursor, and the class of its
// receiver through the one receiver ladder (receiver_resolution.hpp). What
// hover, definition, signature help and implementation ask before they look
// a method up along the class's order (method_order.hpp).
#pragma once

#include "ide/receivers/receiver_resolution.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::semantic::types {
struct TypeEnvironment;
}

namespace vandrel::ide::receivers {

struct MethodCallAt {
  std::string method;             // as written: `speak`, `SUPER::new`, `Pkg::m`
  std::string receiver;           // the text before the arrow; empty when it ends in a bracket
  std::size_t receiver_start = 0; // byte offsets into the text
  std::size_t arrow_end = 0;      // just past "->"
  std::size_t method_start = 0;
  std::size_t method_end = 0;

  bool is_super() const { return method.starts_with("SUPER::") || method.find("::SUPER::") != std::string::npos; }
  // The method's own name, without `SUPER::` or a package.
  std::string_view bare_method() const;
};

// The method call whose name holds `offset` (its end included); none when
// the word there does not follow "->". A dynamic name (`->$m`) is none.
std::optional<MethodCallAt> method_call_at(std::string_view text, std::size_t offset);

// The method call whose argument list's "(" is at `open_paren`.
std::optional<MethodCallAt> method_call_before_paren(std::string_view text, std::size_t open_paren);

// The class the call's receiver belongs to. `environment`: the file's type
// inference, when there is one.
ReceiverResolution resolve_call_receiver(const MethodCallAt& call, std::string_view text,
                                         std::string_view current_package,
                                         const semantic::types::TypeEnvironment* environment);

} // namespace vandrel::ide::receivers
