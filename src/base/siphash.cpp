// SipHash as published by Aumasson and Bernstein, with the round counts a
// parameter so that SipHash-2-4 test vectors check the same code.
#include "base/siphash.hpp"

#include <bit>
#include <cstring>

namespace vandrel::base {

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL),
      c_rounds_(c_rounds),
      d_rounds_(d_rounds) {}

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// One load, not eight: the byte loop was not merged into one by the compiler.
inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

} // namespace

void SipHasher::compress(std::uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write(const void* data, std::size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += len;
  while (len > 0 && ntail_ != 0) {
    tail_ |= static_cast<std::uint64_t>(*p++) << (8 * ntail_);
    --len;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  while (len >= 8) {
    compress(load_le64(p));
    p += 8;
    len -= 8;
  }
  for (std::size_t i = 0; i < len; ++i) tail_ |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  ntail_ = len;
}

std::uint64_t SipHasher::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xFF;
  for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds) {
  SipHasher h(k0, k1, c_rounds, d_rounds);
  h.write(bytes);
  return h.finish();
}

std::uint64_t content_hash(std::string_view text) {
  // SipHash-1-3 with zero keys, its rounds written out: whole texts are
  // hashed on every re-index and by the caches keyed by content, and the
  // general hasher's round loop cost several times the hashing.
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  const auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) compress(load_le64(p));
  // The last bytes and the closing 0xFF: a whole word when seven are left.
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < n; ++i) tail |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  tail |= std::uint64_t{0xFF} << (8 * n);
  if (n == 7) {
    compress(tail);
    tail = 0;
  }
  const std::uint64_t b = (static_cast<std::uint64_t>(text.size() + 1) << 56) | tail;
  compress(b);
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace vandrel::base
