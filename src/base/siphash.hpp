// SipHash with configurable rounds, streamed, and the 64-bit content hash of a
// text (SipHash-1-3, both keys zero, the UTF-8 bytes then one 0xFF byte) that
// names unchanged document texts across the server. Pure values; no state is
// shared between hashers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandrel::base {

class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);

  void write(const void* data, std::size_t len);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t b) { write(&b, 1); }
  // The hash of everything written so far; the hasher can go on afterwards.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // pending bytes, little-endian
  std::size_t ntail_ = 0;    // how many bytes tail_ holds
  std::uint64_t length_ = 0; // total bytes written
  int c_rounds_, d_rounds_;
};

// SipHash-c-d of `bytes` in one call.
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);

// SipHash-1-3 with zero keys over the text's bytes followed by 0xFF. The same
// text gives the same value in every process.
std::uint64_t content_hash(std::string_view text);

} // namespace vandrel::base
