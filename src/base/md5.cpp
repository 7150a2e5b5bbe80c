// The reference algorithm of RFC 1321, one 64-byte block at a time, with the
// per-round shift amounts and sine-derived constants written out.
#include "base/md5.hpp"

#include <algorithm>
#include <cstring>

namespace vandrel::base {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row for each 16 steps of compress. Every amount lies between 4 and 23, which keeps rotl
// within its valid range.
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// Needs n from 1 to 31: with 0, the right shift would be by the full 32 bits, which is undefined.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Folds one block into state_. The pointer must have 64 readable bytes behind it, either the full
// buffer_ or a stretch of the caller's own input.
void Md5::compress(const std::uint8_t* block) {
  std::uint32_t m[16];
  // Words are assembled byte by byte, lowest first, so the host's byte order and the block's
  // alignment do not matter: bytes 01 02 03 04 become 0x04030201.
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round takes all 16 words once, in its own order. This one starts at i = 16 with word
      // 81 % 16 = 1, then 6, then 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Computed before the variables shift along, since it reads the old a and b. The sums wrap
    // modulo 2^32, as the algorithm requires.
    const std::uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the earlier state, not stored over it, which chains each block
  // to the ones before.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// Tops up a partly filled buffer, compresses whole blocks straight from the input, then keeps the
// rest. With 60 bytes buffered and 70 arriving, 4 complete the buffer, 64 are compressed in place
// and 2 are kept, so how the input is cut into calls does not affect the digest.
void Md5::update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  length_ += n;
  if (buffered_ > 0) {
    const std::size_t take = std::min(n, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    // Returning here matters: falling through would set buffered_ to the remaining n, which is 0,
    // and lose the bytes just stored.
    if (buffered_ < buffer_.size()) return;
    compress(buffer_.data());
    buffered_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) compress(p);
  if (n > 0) std::memcpy(buffer_.data(), p, n);
  // The loop leaves n below 64, so between calls the buffer is never full. digest relies on this
  // for its padding length.
  buffered_ = n;
}

std::array<std::uint8_t, 16> Md5::digest() const {
  // Padding goes into a copy, which leaves this hasher's state, buffer and length as they were.
  Md5 tail = *this;
  const std::uint64_t bits = length_ * 8;
  // One 0x80 byte, zeros up to 56 mod 64, then the bit length little-endian.
  std::uint8_t pad[72] = {0x80};
  // The padding is 1 to 64 bytes before the length field. With 3 bytes buffered it is 53, and 3 +
  // 53 + 8 = 64; with 60 it is 60, filling two blocks. The longest case, 56 buffered, needs 64 + 8
  // = 72 bytes, exactly the size of pad.
  const std::size_t pad_len = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) pad[pad_len + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  // The padded input ends on a block boundary, so this call compresses everything and tail.state_
  // is final.
  tail.update(std::string_view(reinterpret_cast<const char*>(pad), pad_len + 8));
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(tail.state_[static_cast<std::size_t>(i)] >> (8 * j));
  return out;
}

std::array<std::uint8_t, 16> md5(std::string_view bytes) {
  Md5 h;
  h.update(bytes);
  return h.digest();
}

std::string md5_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto d = md5(bytes);
  std::string out;
  out.reserve(32);
  for (const std::uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

} // namespace vandrel::base
