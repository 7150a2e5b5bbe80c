// A file's facts as the queries read them: entities and resolved
// occurrences with their ids and places, one line each, for comparing an
// edited index with a fresh one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/uri_key.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::test {

inline std::vector<std::string> shard_facts_of(const workspace::WorkspaceIndex& index, const std::string& uri) {
  namespace facts = workspace::facts;
  std::vector<std::string> out;
  index.semantic_facts().with_shard_and_imports(
      base::uri_key(uri), [&](std::shared_ptr<const facts::StoredFactShard> shard, const auto&) {
        if (!shard) return;
        for (std::uint32_t e = 0; e < shard->entities.size(); ++e) {
          const auto fact = shard->entity_fact(e);
          out.push_back("entity " + fact.name + " " + std::to_string(fact.id) + " " +
                        std::to_string(fact.anchor.value_or(0)));
        }
        shard->for_each_occurrence([&](const facts::StoredFactShard::Occurrence& o) {
          const auto fact = shard->occurrence_fact(o);
          out.push_back("occurrence " + std::to_string(fact.id) + " " + std::to_string(fact.anchor) + " -> " +
                        std::to_string(fact.entity.value_or(0)));
          return false;
        });
      });
  return out;
}

} // namespace vandrel::test
