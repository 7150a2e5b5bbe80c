// The facts of one file, replaced whole on every re-index, and the builder
// that makes them from the file's tree: declarations and references (the
// surface walks), string-eval subroutines and generated members.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
class Node;
}

namespace vandrel::workspace::facts {

struct FileFactShard {
  std::string source_uri;
  FileId file_id = 0;
  std::uint64_t generation = 0;
  std::vector<AnchorFact> anchors;
  std::vector<EntityFact> entities;
  std::vector<OccurrenceFact> occurrences;
  std::vector<EdgeFact> edges;
  std::uint64_t anchors_digest = 0;
  std::uint64_t entities_digest = 0;

  friend bool operator==(const FileFactShard&, const FileFactShard&) = default;
};

// Everything the indexer derives for one file in one pass over its tree.
struct FileFacts {
  FileFactShard shard;
  std::vector<ImportSpec> imports;
  std::vector<UseLibFact> use_lib;
};

// Runs every extractor on `root` (the parse of `text`) and builds the
// file's shard, imports and `use lib` entries. Pure; never fails.
FileFacts extract_file_facts(std::string_view uri, FileId file_id, std::uint64_t generation, const parser::Node& root,
                             std::string_view text);

} // namespace vandrel::workspace::facts
