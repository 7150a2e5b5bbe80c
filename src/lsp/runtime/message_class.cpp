// Message classes and read attributes, as the route table states them.
#include "lsp/runtime/message_class.hpp"

#include "lsp/dispatch/route_table.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

using nlohmann::json;

namespace {

std::optional<std::uint64_t> non_negative(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

} // namespace

MessageClass classify_method(std::string_view method) {
  const MethodRoute* route = find_route(method);
  if (!route) return MessageClass::Read;
  switch (route->lane) {
    case Lane::Immediate: return MessageClass::Immediate;
    case Lane::Mutation: return MessageClass::Mutation;
    case Lane::Read: return MessageClass::Read;
  }
  return MessageClass::Read;
}

std::optional<std::string> mutation_document_uri(const json* params) {
  if (!params || !params->is_object()) return std::nullopt;
  auto td = params->find("textDocument");
  if (td == params->end() || !td->is_object()) return std::nullopt;
  auto uri = td->find("uri");
  if (uri == td->end() || !uri->is_string()) return std::nullopt;
  return uri->get<std::string>();
}

ReadAttributes read_attributes(std::string_view method, const json* params) {
  ReadAttributes attrs;
  const MethodRoute* route = find_route(method);
  if (!route || route->lane != Lane::Read) return attrs;
  attrs.priority = route->priority;
  if (!route->dedup) return attrs;
  attrs.uri = mutation_document_uri(params);
  if (!attrs.uri) return attrs;
  auto pos = params->find("position");
  if (pos == params->end() || !pos->is_object()) return attrs;
  auto line = pos->find("line");
  auto character = pos->find("character");
  if (line == pos->end() || character == pos->end()) return attrs;
  auto l = non_negative(*line);
  auto c = non_negative(*character);
  if (!l || !c) return attrs;
  attrs.dedup_key = RequestDedupKey{std::string(method), *attrs.uri, *l, *c};
  return attrs;
}

} // namespace vandrel::lsp
