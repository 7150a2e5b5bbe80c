// The synchronisation readers that take texts out of params give the
// records the copying readers give, leave a change they skip as it was,
// and answer the same errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/sync_params.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

json range_change(int line, int from, int to, std::string text) {
  return {{"range", {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}}},
          {"text", std::move(text)}};
}

TEST(SyncParams, TakingAChangeReadsWhatCopyingReads) {
  // At 20000 characters the text is held on the heap, so moving it out of params really empties
  // the source; a short string might be copied either way and hide the difference.
  const std::string whole(20000, 'x');
  const json cases[] = {
      {{"textDocument", {{"uri", "file:///a.pl"}, {"version", 3}}}, {"contentChanges", json::array({{{"text", whole}}})}},
      {{"textDocument", {{"uri", "file:///a.pl"}, {"version", 4}}},
       {"contentChanges", json::array({range_change(0, 1, 2, "ab"), json{{"text", whole}}, range_change(1, 0, 0, "c")})}},
      // Skipped: a bad range, a text that is no string, no text at all.
      {{"textDocument", {{"uri", "file:///a.pl"}, {"version", 5}}},
       {"contentChanges", json::array({json{{"range", {{"start", {{"line", -1}}}}}, {"text", whole}},
                                       json{{"text", 7}}, json{{"range", nullptr}}, range_change(0, 0, 0, "kept")})}},
      {{"textDocument", {{"uri", "file:///a.pl"}}}, {"contentChanges", json::object()}},
      {{"textDocument", {{"version", 2}}}, {"contentChanges", json::array()}},
  };
  for (const json& params : cases) {
    const auto copied = read_did_change(&params);
    // The taking reader may strip texts from what it is given, so it works on a fresh copy and
    // `params` stays whole as the reference for the comparison at the end of the loop.
    json taken_from = params;
    const auto taken = take_did_change(&taken_from);
    // Which cases fail is not written down: both readers must succeed or fail together, and a
    // failure must carry the same code and message. The dump is cut to 120 characters to keep the
    // long text out of the log.
    ASSERT_EQ(bool(copied), bool(taken)) << params.dump().substr(0, 120);
    if (!copied) {
      EXPECT_EQ(copied.error().code, taken.error().code);
      EXPECT_EQ(copied.error().message, taken.error().message);
      continue;
    }
    // A successful read can still hold no record, so the inner value is checked before it is
    // dereferenced.
    ASSERT_TRUE(copied.value() && taken.value());
    const auto& a = *copied.value();
    const auto& b = *taken.value();
    EXPECT_EQ(a.uri, b.uri);
    EXPECT_EQ(a.version, b.version);
    ASSERT_EQ(a.content_changes.has_value(), b.content_changes.has_value());
    // Without a list there is nothing to pair up, and the code below indexes contentChanges as an
    // array, which would throw on a JSON object.
    if (!a.content_changes) continue;
    ASSERT_EQ(a.content_changes->size(), b.content_changes->size());
    for (std::size_t i = 0; i < a.content_changes->size(); ++i) {
      EXPECT_EQ((*a.content_changes)[i].text, (*b.content_changes)[i].text);
      EXPECT_EQ((*a.content_changes)[i].range.has_value(), (*b.content_changes)[i].range.has_value());
    }
    // A change skipped for its range keeps its text for the log.
    if (params["contentChanges"][0].contains("range") && params["contentChanges"][0]["range"].is_object() &&
        !params["contentChanges"][0]["range"].contains("end")) {
      // Only the third case gets here, its first change having a range with a start and no end.
      // The taken-from change must equal the original, long text included, so a range has to be
      // judged before the text is moved out.
      EXPECT_EQ(taken_from["contentChanges"][0], params["contentChanges"][0]);
    }
  }
}

// The same comparison for an opened document: one complete message, one whose text is a number,
// and one without a uri.
TEST(SyncParams, TakingAnOpenReadsWhatCopyingReads) {
  const json cases[] = {
      {{"textDocument", {{"uri", "file:///a.pl"}, {"languageId", "perl"}, {"version", 1}, {"text", std::string(20000, 'y')}}}},
      {{"textDocument", {{"uri", "file:///a.pl"}, {"text", 5}}}},
      {{"textDocument", {{"text", "t"}}}},
  };
  for (const json& params : cases) {
    const auto copied = read_did_open(&params);
    json taken_from = params;
    const auto taken = take_did_open(&taken_from);
    ASSERT_EQ(bool(copied), bool(taken));
    if (!copied) {
      EXPECT_EQ(copied.error().message, taken.error().message);
      continue;
    }
    EXPECT_EQ(copied.value()->uri, taken.value()->uri);
    EXPECT_EQ(copied.value()->text, taken.value()->text);
    EXPECT_EQ(copied.value()->version, taken.value()->version);
    EXPECT_EQ(copied.value()->language_id, taken.value()->language_id);
  }
  // Null params are no error: the read succeeds and holds an empty value, which a handler can tell
  // from a malformed message.
  EXPECT_FALSE(take_did_open(nullptr).value());
  EXPECT_FALSE(take_did_change(nullptr).value());
}

} // namespace
} // namespace vandrel::lsp
