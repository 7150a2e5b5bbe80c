// The word-at-a-time scans agree with a byte-by-byte reading wherever the
// byte looked for stands: at each place in a block, across block ends, in a
// short tail, and among high-bit bytes (which a signed compare would take
// for control characters).
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/byte_scan.hpp"

namespace {

using vandrel::base::copy_to_json_string_stop_or_high;
using vandrel::base::find_byte_pair;
using vandrel::base::is_ascii;
using vandrel::base::is_json_string_stop;
using vandrel::base::next_json_string_stop;

std::size_t slow_stop(std::string_view s, std::size_t at) {
  while (at < s.size() && !is_json_string_stop(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

std::size_t slow_pair(std::string_view s, char a, char b, std::size_t at) {
  for (; at + 1 < s.size(); ++at)
    if (s[at] == a && s[at + 1] == b) return at;
  return std::string_view::npos;
}

TEST(ByteScan, EachStopIsFoundWhereverItStands) {
  for (std::size_t length = 0; length < 50; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {
      for (const char stop : {'"', '\\', '\x00', '\n', '\x1f'}) {
        std::string s(length, 'a');
        for (std::size_t i = 0; i < length; i += 3) s[i] = static_cast<char>(0xE9); // high-bit bytes pass
        if (place < length) s[place] = stop;
        for (std::size_t from = 0; from <= length; from += 5)
          EXPECT_EQ(next_json_string_stop(s, from), slow_stop(s, from)) << length << " " << place << " " << from;
      }
    }
  }
  EXPECT_EQ(next_json_string_stop(std::string(40, ' ') + "\x7f\x20" + std::string(40, 'x'), 0), 82u);
  // The copying scan stops at high-bit bytes as well, wherever they stand.
  for (std::size_t length = 0; length < 50; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {
      for (const char stop : {'"', '\\', '\x00', '\x1f', '\x80', '\xff'}) {
        std::string s(length, '~');
        if (place < length) s[place] = stop;
        std::string out(length + 16, '\0');
        char* dst = out.data();
        EXPECT_EQ(copy_to_json_string_stop_or_high(s, 0, dst), place) << length << " " << place;
        EXPECT_EQ(dst - out.data(), static_cast<std::ptrdiff_t>(place));
        EXPECT_EQ(out.substr(0, place), s.substr(0, place));
      }
    }
  }
}

TEST(ByteScan, PairsAndAsciiAgreeWithAByteByByteReading) {
  std::mt19937 random(7);
  const std::string alphabet = "\\\\uuud\"a\xc3\xa9\n";
  for (int round = 0; round < 2000; ++round) {
    std::string s(random() % 70, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    for (std::size_t from = 0; from <= s.size() + 2; from += 7)
      EXPECT_EQ(find_byte_pair(s, '\\', 'u', from), slow_pair(s, '\\', 'u', from)) << s;
    const bool ascii = s.find_first_of("\xc3\xa9") == std::string::npos;
    EXPECT_EQ(is_ascii(s), ascii);
    EXPECT_EQ(next_json_string_stop(s, 0), slow_stop(s, 0));
    // The copying scan also stops at a high-bit byte, and copies the run.
    for (std::size_t from = 0; from <= s.size(); from += 3) {
      std::size_t stop = from;
      while (stop < s.size() && !is_json_string_stop(static_cast<unsigned char>(s[stop])) &&
             static_cast<unsigned char>(s[stop]) < 0x80)
        ++stop;
      std::string out(s.size() + 16, '\0');
      char* dst = out.data();
      ASSERT_EQ(copy_to_json_string_stop_or_high(s, from, dst), stop) << s << " " << from;
      EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(dst - out.data())), s.substr(from, stop - from));
    }
  }
}

} // namespace
