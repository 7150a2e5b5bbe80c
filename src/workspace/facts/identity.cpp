/*
 * Builds 64-bit FNV-1a identifiers by chaining: each step takes the hash so far and returns the
 * next, so hashing can stop after the kind or the text and resume later with the same result. That
 * is why `identity_hash` and its two- and three-step forms agree. No state is shared, and
 * arithmetic wraps modulo 2^64. A change to a separator, a constant or the field order changes the
 * identifiers themselves.
 */
#include "workspace/facts/identity.hpp"

#include <cstddef>

namespace vandrel::workspace::facts {

namespace {
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

// Xor comes before the multiplication, as FNV-1a requires; the other order would give different
// hashes.
std::uint64_t byte(std::uint8_t b, std::uint64_t hash) { return (hash ^ b) * kPrime; }

// Hashing four zero bytes: (hash ^ 0) * prime, four times.
constexpr std::uint64_t kPrimeToTheFourth = kPrime * kPrime * kPrime * kPrime;

// The 8 little-endian bytes of `value`, in line: an identity hashes three.
// Offsets mostly fit in four bytes; the four zero bytes above them only
// multiply by the prime, so they take one multiplication.
inline std::uint64_t bytes_of(std::uint64_t value, std::uint64_t hash) {
  // For 0x1234 this hashes 0x34, 0x12, 0 and 0, then multiplies once for the upper four zeros. The
  // result equals that of the eight-step path, so an identifier does not depend on the branch
  // taken.
  if (value >> 32 == 0) {
    hash = byte(static_cast<std::uint8_t>(value), hash);
    hash = byte(static_cast<std::uint8_t>(value >> 8), hash);
    hash = byte(static_cast<std::uint8_t>(value >> 16), hash);
    hash = byte(static_cast<std::uint8_t>(value >> 24), hash);
    return hash * kPrimeToTheFourth;
  }
  hash = byte(static_cast<std::uint8_t>(value), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 8), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 16), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 24), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 32), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 40), hash);
  hash = byte(static_cast<std::uint8_t>(value >> 48), hash);
  return byte(static_cast<std::uint8_t>(value >> 56), hash);
}

// The seed goes in first, so the entity and the anchor of one member, which share all the other
// inputs, still get different hash inputs.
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
  // Eight bytes a step: a re-index hashes every fact's name this way, and the
  // loop's own bookkeeping cost as much as the hashing.
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  // Eleven bytes take one step of eight and three single ones, with the same result as byte by
  // byte; empty input returns `hash` unchanged.
  for (; n >= 8; p += 8, n -= 8) {
    hash = byte(p[0], hash);
    hash = byte(p[1], hash);
    hash = byte(p[2], hash);
    hash = byte(p[3], hash);
    hash = byte(p[4], hash);
    hash = byte(p[5], hash);
    hash = byte(p[6], hash);
    hash = byte(p[7], hash);
  }
  for (; n > 0; ++p, --n) hash = byte(*p, hash);
  return hash;
}

std::uint64_t fnv1a_u64(std::uint64_t value, std::uint64_t hash) { return bytes_of(value, hash); }

std::uint64_t identity_hash(std::string_view kind, std::string_view text, std::uint64_t a, std::uint64_t b,
                            std::uint64_t c) {
  return identity_hash_from(identity_seed(kind), text, a, b, c);
}

// 0xFF never occurs in valid UTF-8, so as a separator it keeps kind "ab" with text "c" apart from
// kind "a" with text "bc".
std::uint64_t identity_seed(std::string_view kind) { return byte(0xFF, fnv1a(kind)); }

std::uint64_t identity_hash_from(std::uint64_t seed, std::string_view text, std::uint64_t a, std::uint64_t b,
                                 std::uint64_t c) {
  return identity_hash_after(fnv1a(text, seed), a, b, c);
}

// `prefix` must end at the text's last byte, as `identity_prefix` leaves it: the separator after
// the text is added here.
std::uint64_t identity_hash_after(std::uint64_t prefix, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = byte(0xFF, prefix);
  h = bytes_of(a, h);
  h = bytes_of(b, h);
  h = byte(0xFF, h);
  return bytes_of(c, h);
}

EntityId eval_sub_entity_id(FileId file, std::uint64_t eval_start, std::string_view name) {
  const std::uint64_t h = fnv1a(name, fnv1a_u64(eval_start, fnv1a_u64(file, 0xcbf29ce484222325ULL)));
  // Multiplying by 8 and adding a multiple of 8 leaves the low three bits zero, so the ids + 1 and
  // + 2 used for the anchor and the occurrence can never equal another eval sub's entity id.
  return h * 8 + 0xE00000000ULL; // wraps modulo 2^64
}

EntityId generated_member_entity_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name) {
  return generated_id("generated-member-entity", file, start, package, name);
}

AnchorId generated_member_anchor_id(FileId file, std::uint64_t start, std::string_view package, std::string_view name) {
  return generated_id("generated-member-anchor", file, start, package, name);
}

} // namespace vandrel::workspace::facts
