#include "workspace/facts/identity.hpp"

namespace vandrel::workspace::facts {

namespace {
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

std::uint64_t byte(std::uint8_t b, std::uint64_t hash) { return (hash ^ b) * kPrime; }

std::uint64_t generated_id(std::string_view seed, FileId file, std::uint64_t start, std::string_view package,
                           std::string_view name) {
  std::uint64_t h = fnv1a(seed);
  h = fnv1a_u64(file, h);
  h = fnv1a_u64(start, h);
  h = fnv1a(package, h);
  return fnv1a(name, h);
}
} // namespace

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) hash = byte(static_cast<std::uint8_t>(c), hash);
  return hash;
}

std::uint64_t fnv1a_u64(std::uint64_t value, std::uint64_t hash) {
  for (int i = 0; i < 8; ++i) hash = byte(static_cast<std::uint8_t>(value >> (8 * i)), hash);
  return hash;
}

std::uint64_t identity_hash(std::string_view kind, std::string_view text, std::uint64_t a, std::uint64_t b,
                            std::uint64_t c) {
  return identity_hash_from(identity_seed(kind), text, a, b, c);
}

std::uint64_t identity_seed(std::string_view kind) { return byte(0xFF, fnv1a(kind)); }

std::uint64_t identity_hash_from(std::uint64_t seed, std::string_view text, std::uint64_t a, std::uint64_t b,
                                 std::uint64_t c) {
  std::uint64_t h = fnv1a(text, seed);
  h = byte(0xFF, h);
  h = fnv1a_u64(a, h);
  h = fnv1a_u64(b, h);
  h = byte(0xFF, h);
  return fnv1a_u64(c, h);
}

EntityId eval_sub_entity_id(FileId file, std::uint64_t eval_start, std::string_view name) {
  const std::uint64_t h = fnv1a(name, fnv1a_u64(eval_start, fnv1a_u64(file, 0xcbf29ce484222325ULL)));
  return h * 8 + 0xE00000000ULL; // wraps modulo 2^64
}

EntityId generated_member_entity_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name) {
  return generated_id("generated-member-entity", file, start, package, name);
}

AnchorId generated_member_anchor_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name) {
  return generated_id("generated-member-anchor", file, start, package, name);
}

} // namespace vandrel::workspace::facts
