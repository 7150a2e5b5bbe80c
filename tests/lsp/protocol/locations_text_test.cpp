// Locations written straight to text read exactly as the tree writer's
// value dumped: key order, URIs the library escapes or repairs, a URI that
// comes back after another, and link answers that stay trees.
#include "lsp/protocol/navigation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {
namespace {

using nlohmann::json;

std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Location at(std::string uri, std::uint32_t line, std::uint32_t from, std::uint32_t to) {
  return {std::move(uri), {{line, from}, {line, to}}};
}

TEST(LocationsText, AsTheTreeWriterDumpsThem) {
  const std::string a = "file:///w/lib/A.pm";
  const std::string b = "file:///w/lib/caf%C3%A9/B.pm";
  const std::vector<std::vector<Location>> cases = {
      {},
      {at(a, 0, 0, 0)},
      // Runs of one file, a file seen again after another, and the largest
      // numbers a position holds.
      {at(a, 3, 4, 9), at(a, 7, 0, 5), at(b, 1, 2, 3), at(a, 4294967295u, 4294967295u, 4294967295u)},
      // URIs the library escapes, writes as UTF-8 or repairs, each next to
      // a plain one so a cached escaped form never leaks to the next URI.
      {at("file:///w/quote\"back\\slash\x01\x7f.pm", 1, 1, 2), at(a, 1, 1, 2),
       at("file:///w/caf\xc3\xa9 \xf0\x9f\x98\x80.pm", 2, 0, 1), at("file:///w/broken\xff\xfe.pm", 2, 0, 1),
       at("file:///w/broken\xff\xfe.pm", 3, 0, 1), at(a, 5, 0, 1)},
      // Equal URIs held in different strings; an empty URI.
      {at(std::string(a), 1, 0, 1), at(std::string(a), 2, 0, 1), at("", 0, 0, 0), at(a, 0, 0, 0)},
  };
  for (const auto& locations : cases) {
    const JsonBox box = locations_text(locations);
    ASSERT_NE(box.text(), nullptr);
    EXPECT_EQ(*box.text(), dumped(locations_json(locations)));
    // The answer of a client without link support goes out as the same text.
    const JsonBox answer = to_json_box(NavigationTargets{locations, std::nullopt});
    ASSERT_NE(answer.text(), nullptr);
    EXPECT_EQ(*answer.text(), *box.text());
    // Read back, it is the value a client parses from the tree's text.
    EXPECT_EQ(*answer, json::parse(dumped(locations_json(locations))));
  }
}

TEST(LocationsText, LinksStayTheTreeWritersValue) {
  NavigationTargets targets;
  targets.links.emplace();
  targets.links->push_back({Range{{1, 2}, {1, 5}}, "file:///w/A.pm", Range{{0, 0}, {9, 1}}, Range{{3, 4}, {3, 8}}});
  const JsonBox box = to_json_box(targets);
  EXPECT_EQ(*box, to_json(targets));
  EXPECT_EQ(*to_json_box(NavigationTargets{{}, std::vector<LocationLink>{}}), json::array());
}

} // namespace
} // namespace vandrel::lsp::protocol
