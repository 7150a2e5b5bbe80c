// Message classes and read attributes, as the route table states them.
#include "lsp/runtime/message_class.hpp"

#include "lsp/dispatch/route_table.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {

MessageClass classify_method(std::string_view method) {
  const MethodRoute* route = find_route(method);
  // A method without a route is queued as a read, so it does not advance the mutation count that
  // later reads wait for.
  if (!route) return MessageClass::Read;
  switch (route->lane) {
    case Lane::Immediate: return MessageClass::Immediate;
    case Lane::Mutation: return MessageClass::Mutation;
    case Lane::Read: return MessageClass::Read;
  }
  return MessageClass::Read;
}

std::optional<std::string> mutation_document_uri(const protocol::Json* params) { return protocol::text_document_uri(params); }

// Filled in steps: each early return leaves the remaining fields at their defaults, so an unrouted
// method keeps priority 3 and no key.
ReadAttributes read_attributes(std::string_view method, const protocol::Json* params, config::ConfigStore* config) {
  ReadAttributes attrs;
  const MethodRoute* route = find_route(method);
  if (!route || route->lane != Lane::Read) return attrs;
  attrs.priority = route->priority;
  // The answer can depend on `config`, which is why read_runner asks again once the earlier
  // mutations are applied.
  attrs.starts_child = route->starts_child != nullptr && route->starts_child(ChildLaneInput{params, config});
  attrs.child_queue = route->child_queue;
  if (!route->dedup) return attrs;
  attrs.uri = mutation_document_uri(params);
  if (!attrs.uri) return attrs;
  const protocol::Json* pos = protocol::member(params, "position");
  auto l = protocol::read_u64(protocol::member(pos, "line"));
  auto c = protocol::read_u64(protocol::member(pos, "character"));
  // The URI stays set without a position, so a later edit can still supersede the read.
  if (!l || !c) return attrs;
  // Two queued hovers at 4:7 of one URI share a key and the older is superseded; 4:7 and 4:8 both
  // run.
  attrs.dedup_key = RequestDedupKey{std::string(method), *attrs.uri, *l, *c};
  return attrs;
}

} // namespace vandrel::lsp
