// Identifiers of facts: 64-bit FNV-1a hashes of what identifies them, so the
// same declaration at the same place in the same file keeps its identifiers
// across runs, and one that moves gets new ones.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <string_view>

namespace vandrel::workspace::facts {

// FNV-1a over `bytes`, continuing from `hash`.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL);
// The same over the 8 little-endian bytes of `value`.
std::uint64_t fnv1a_u64(std::uint64_t value, std::uint64_t hash);

// kind 0xFF text 0xFF le64(a) le64(b) 0xFF le64(c): the shard builder's
// identifiers ("anchor", "entity", "defines", "ref-anchor", "occurrence",
// "ref-source", "references").
std::uint64_t identity_hash(std::string_view kind, std::string_view text, std::uint64_t a, std::uint64_t b,
                            std::uint64_t c);
// The same in two steps, for a caller hashing many identities of one kind:
// the hash of `kind` and its separator, then the rest from it.
std::uint64_t identity_seed(std::string_view kind);
std::uint64_t identity_hash_from(std::uint64_t seed, std::string_view text, std::uint64_t a, std::uint64_t b,
                                 std::uint64_t c);
// The same in three steps, for a caller hashing one text at many places:
// the hash up to the text (`identity_prefix(seed, text)`), then the places.
inline std::uint64_t identity_prefix(std::uint64_t seed, std::string_view text) { return fnv1a(text, seed); }
std::uint64_t identity_hash_after(std::uint64_t prefix, std::uint64_t a, std::uint64_t b, std::uint64_t c);

// A subroutine declared inside a string eval starting at `eval_start`; its
// anchor and occurrence are the entity id + 1 and + 2.
EntityId eval_sub_entity_id(FileId file, std::uint64_t eval_start, std::string_view name);

// A member generated in `package` by the declaration starting at `start`.
EntityId generated_member_entity_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name);
AnchorId generated_member_anchor_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name);

} // namespace vandrel::workspace::facts
