// The call hierarchy of Perl code, answered from syntax trees: the callable
// under the cursor (a named sub or method declaration, or a call), the
// calls a sub makes and the subs that call a name. Plain records with
// protocol ranges; the request side adds what the workspace index knows of
// files that are not open.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_starts_cache.hpp"
#include "base/wire_location.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::ide::hierarchy {

enum class CallableKind : std::uint8_t { Function, Method };

struct CallItem {
  std::string name;
  CallableKind kind = CallableKind::Function;
  std::string uri;
  base::WireRange range;           // the declaration or the call
  base::WireRange selection_range; // the declared name, else the range
  std::optional<std::string> detail; // "(signature)", "on $self"
  std::optional<std::string> package_name;
  std::optional<std::string> qualified_name;

  friend bool operator==(const CallItem&, const CallItem&) = default;
};

// The package an item belongs to: its own, else the qualified name's part
// before its last "::".
std::optional<std::string> item_package(const CallItem& item);

struct IncomingCall {
  CallItem from;
  std::vector<base::WireRange> from_ranges; // the calls, in source order
};

struct OutgoingCall {
  CallItem to;
  std::vector<base::WireRange> from_ranges;
  bool resolved = false; // `to` is the callee's declaration
};

// One parsed document the walks read; `lines`, when given, are the line
// starts of `text` (an open document's), so no walk indexes its lines again.
struct CallDocument {
  std::string_view uri;
  std::string_view text;
  const parser::Node* tree = nullptr;
  const base::LineStartsCache* lines = nullptr;
};

// The declaration whose name holds `offset` (both ends count), else the
// innermost call around it; none elsewhere. Declarations carry their
// package, qualified name and "(signature)" when they have one.
std::optional<CallItem> callable_at(const CallDocument& doc, std::size_t offset);

// Every named sub and method the document declares, as items.
std::vector<CallItem> declarations(const CallDocument& doc);

// Whether one of those items is named `name` (its last "::" segment, as
// `name`'s) with its selection starting at `start`: a walk that maps only
// the declarations of that name.
bool declares_at(const CallDocument& doc, std::string_view name, const base::WirePosition& start);

// The callers in `doc` of `target` (a bare name): each named sub or method
// holding a call `target(...)`, `Pkg::target(...)` or `->target(...)`, with
// the call's whole range, wherever it stands (modifiers, ternaries, eval
// and do blocks, labelled loops, anonymous subs). Calls outside every named
// sub have no caller and are left out. By caller, in order of first call.
std::vector<IncomingCall> incoming_calls(const CallDocument& doc, std::string_view target);

// The calls the declaration of `item` in `doc` makes (the one whose name
// starts where the item's selection does, else the first of its name):
// functions by their written name (builtins left out), methods by name with
// the receiver's package where the code tells it. By callee, in order of
// first call; none when `doc` does not declare it.
std::vector<OutgoingCall> outgoing_calls(const CallDocument& doc, const CallItem& item);

// Points an unresolved outgoing call at a declaration `doc` holds of its
// name; false when there is none. A method call of unknown package is
// never resolved by name alone.
bool resolve_in_document(OutgoingCall& call, const CallDocument& doc);

} // namespace vandrel::ide::hierarchy
