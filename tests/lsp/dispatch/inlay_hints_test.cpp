// Inlay-hint finishing: URI stamp, label cut by characters, cap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/inlay_hints.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Finishes one mixed array of hints and one oversized array, and checks each result by index, so
// order and untouched entries matter as much as the edits.
TEST(InlayHints, StampsCutsAndCaps) {
  json hints = json::array({
      {{"label", std::string(31, 'a')}},
      {{"label", std::string(30, 'b')}},
      {{"label", "\xC3\xA9\xC3\xA9\xC3\xA9"}, {"data", {{"uri", "old"}, {"keep", 1}}}},
      {{"label", json::array({{{"value", "part"}}})}, {"data", "opaque"}},
      "not an object",
  });
  auto out = finish_inlay_hints(hints, "file:///a.pl", 30, 500);
  EXPECT_EQ(out[0]["label"], std::string(30, 'a'));
  EXPECT_EQ(out[1]["label"], std::string(30, 'b'));
  // A hint without data gains an object holding just the URI.
  EXPECT_EQ(out[0]["data"], json({{"uri", "file:///a.pl"}}));
  EXPECT_EQ(out[2]["data"], json({{"keep", 1}, {"uri", "file:///a.pl"}}));
  // Three two-byte characters cut at 2 leave four bytes, so no UTF-8 sequence is split.
  EXPECT_EQ(finish_inlay_hints(hints, "u", 2, 500)[2]["label"], "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(out[3]["data"], "opaque");
  EXPECT_TRUE(out[3]["label"].is_array());
  EXPECT_EQ(out[4], "not an object");

  json many = json::array();
  for (int i = 0; i < 600; ++i) many.push_back({{"label", std::to_string(i)}});
  auto capped = finish_inlay_hints(many, "u", 30, 500);
  // Of 600 hints the first 500 stay in order, so the last is 499.
  ASSERT_EQ(capped.size(), 500u);
  EXPECT_EQ(capped[499]["label"], "499");
}

} // namespace
} // namespace vandrel::lsp
