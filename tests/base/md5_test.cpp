#include "base/md5.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using vandrel::base::Md5;
using vandrel::base::md5;
using vandrel::base::md5_hex;

std::string hex(const std::array<std::uint8_t, 16>& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesTheRfcTestSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(md5_hex(input), digest) << '"' << input << '"';
}

// Lengths either side of the padding boundaries (56 and 64 bytes), checked
// against Python's hashlib, and a million bytes.
TEST(Md5, PadsAtEveryBlockBoundary) {
  const std::pair<std::size_t, std::string> cases[] = {
      {55, "04364420e25c512fd958a70738aa8f72"},  {56, "668a72d5ba17f08e62dabcafad6db14b"},
      {63, "7dc2ca208106a2f703567bdff99d8981"},  {64, "c1bb4f81d892b2d57947682aeb252456"},
      {65, "1bc932052302d074bdec39795fe00cf6"},  {119, "ab347a5f68c8a443cfcddc633f12c24f"},
      {120, "fb98667f98096de92620b64f46e1c5b5"},
  };
  for (const auto& [n, digest] : cases) EXPECT_EQ(md5_hex(std::string(n, 'x')), digest) << n;
  EXPECT_EQ(md5_hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

// Fed in pieces of any size, the digest is that of the whole; asking for it
// midway does not disturb what follows.
TEST(Md5, StreamedPiecesGiveTheDigestOfTheWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7 + 3);
  const auto whole = md5(text);
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Md5 h;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      h.update(std::string_view(text).substr(at, piece));
      (void)h.digest();
    }
    EXPECT_EQ(hex(h.digest()), hex(whole)) << piece;
  }
}

} // namespace
