// What a hover engine decides for one cursor position: a finished Markdown
// card, or a request the caller completes outside the document's lock (a
// module card reads files; an inherited method walks the workspace index).
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace vandrel::ide::hover {

struct HoverCard {
  std::string markdown;
  bool operator==(const HoverCard&) const = default;
};

// A module named at the cursor (`use`, `require`, `with`, or a qualified
// name); `offset` is the cursor's byte offset, for the document's include
// path at that point.
struct ModuleRequest {
  std::string module;
  std::size_t offset = 0;
  // The cursor is on the last name of `Pkg::name` used as a call: the
  // sub's card comes first, the module's when no sub is found.
  bool sub_call = false;
  bool operator==(const ModuleRequest&) const = default;
};

// A `->` call whose method the file itself cannot place.
struct InheritedMethodRequest {
  std::string package;
  std::string method;
  bool super = false; // `SUPER::method` compiled in `package`
  bool operator==(const InheritedMethodRequest&) const = default;
};

struct HoverNothing {
  bool operator==(const HoverNothing&) const = default;
};

using HoverOutcome = std::variant<HoverNothing, HoverCard, ModuleRequest, InheritedMethodRequest>;

} // namespace vandrel::ide::hover
