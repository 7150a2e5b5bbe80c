// Sorting of inbound messages by method: immediate (the two cancel
// notifications), mutation (21 state-changing methods) or read, and a read's
// priority class, de-duplication key, document URI and whether it may wait
// on a child process (and which runners take it), as the route table states
// them. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lsp/dispatch/route_table.hpp"

namespace vandrel::lsp {

enum class MessageClass { Immediate, Mutation, Read };

MessageClass classify_method(std::string_view method);

struct RequestDedupKey {
  std::string method;
  std::string uri; // exactly as the client sent it
  std::uint64_t line = 0;
  std::uint64_t character = 0;
  friend bool operator==(const RequestDedupKey&, const RequestDedupKey&) = default;
};

struct ReadAttributes {
  std::uint8_t priority = 3;
  // Runs on the runners of `child_queue`, not in a read slot (it may wait
  // on a child).
  bool starts_child = false;
  ChildQueue child_queue = ChildQueue::Commands;
  std::optional<RequestDedupKey> dedup_key;
  std::optional<std::string> uri;
};

// `params` may be null; so may `config` (no setting then starts a child).
ReadAttributes read_attributes(std::string_view method, const nlohmann::json* params,
                               config::ConfigStore* config = nullptr);

// The document URI a mutation names (params.textDocument.uri), if any.
std::optional<std::string> mutation_document_uri(const nlohmann::json* params);

} // namespace vandrel::lsp

template <>
struct std::hash<vandrel::lsp::RequestDedupKey> {
  std::size_t operator()(const vandrel::lsp::RequestDedupKey& k) const noexcept {
    std::size_t h = std::hash<std::string>{}(k.method);
    h = h * 1099511628211ull ^ std::hash<std::string>{}(k.uri);
    h = h * 1099511628211ull ^ std::hash<std::uint64_t>{}(k.line);
    return h * 1099511628211ull ^ std::hash<std::uint64_t>{}(k.character);
  }
};
