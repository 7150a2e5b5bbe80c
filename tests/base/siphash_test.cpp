#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vandrel::base::content_hash;
using vandrel::base::siphash;
using vandrel::base::SipHasher;

// The reference vector of the SipHash paper: key 00..0f, messages 00..(n-1).
TEST(SipHash, MatchesTheSipHash24ReferenceVectors) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0F0E0D0C0B0A0908ULL;
  std::string msg;
  EXPECT_EQ(siphash(msg, k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
  for (int i = 0; i < 15; ++i) msg += static_cast<char>(i);
  EXPECT_EQ(siphash(msg, k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
}

// SipHash-1-3 with zero keys as CPython computes it for bytes objects under
// PYTHONHASHSEED=0 (hash(b"abc\xff") and so on).
TEST(SipHash, ContentHashIsSipHash13OfTheBytesAndFF) {
  EXPECT_EQ(content_hash(""), 0x30406ea523c53defULL);
  EXPECT_EQ(content_hash("abc"), 0xef09e0f4895a251dULL);
  EXPECT_EQ(content_hash("hello world, this is a longer text"), 0x170d020a383640d0ULL);
  EXPECT_NE(content_hash("abc"), content_hash("abd"));
}

// Every length of tail (the closing 0xFF filling a word or starting one),
// bytes from 0x80 included: the same as the general hasher.
TEST(SipHash, ContentHashEqualsTheStreamedHasherAtEveryLength) {
  std::string text;
  for (int length = 0; length <= 40; ++length) {
    SipHasher h(0, 0, 1, 3);
    h.write(text);
    h.write_u8(0xFF);
    EXPECT_EQ(content_hash(text), h.finish()) << length;
    text += static_cast<char>(length * 37 + 0x41);
  }
}

TEST(SipHash, StreamedWritesEqualOneWrite) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
  for (std::size_t split = 0; split <= text.size(); split += 7) {
    SipHasher h(0, 0, 1, 3);
    h.write(std::string_view(text).substr(0, split));
    h.write(std::string_view(text).substr(split));
    EXPECT_EQ(h.finish(), siphash(text, 0, 0, 1, 3)) << split;
  }
}

} // namespace
