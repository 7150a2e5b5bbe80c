// Content-Length framing: cutting frames from chunked input, resynchronising,
// limits, relabelled client responses, previews.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/transport/framing.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Serves a byte string in chunks of a fixed size.
class ChunkSource : public ByteSource {
 public:
  // A chunk of 1 makes every byte of a header arrive in a read of its own, while one larger than
  // the data hands over the whole input at once.
  ChunkSource(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    // Counts every call, including the ones that return 0 at the end of input.
    ++reads;
    // The smallest of the caller's space, the chunk and what is left: 10 bytes in chunks of 4 come
    // out as 4, 4, 2 and then 0, which is the end of input. pos_ never passes data_.size(), so the
    // subtraction cannot wrap.
    auto n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  int reads = 0;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// The dump is compact with sorted keys, so req("a") is the 37 bytes
// {"id":1,"jsonrpc":"2.0","method":"a"}.
std::string req(const std::string& method, int id = 1) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump();
}

// Methods of every message the reader returns before the end of input.
std::vector<std::string> methods_of(const std::string& input, std::size_t chunk = 8192) {
  ChunkSource source(input, chunk);
  ContentLengthMessageReader reader(source);
  std::vector<std::string> out;
  // Any outcome other than a request ends the loop, so a test sees an empty list both when nothing
  // was sent and when everything was dropped.
  for (;;) {
    auto outcome = reader.read_next();
    if (auto* m = std::get_if<JsonRpcRequest>(&outcome)) out.push_back(m->method);
    else return out;
  }
}

TEST(Framing, CutsFramesWhateverTheHeaderForm) {
  auto body = req("a");
  auto n = std::to_string(body.size());
  struct Case {
    std::string input;
    std::vector<std::string> methods;
  };
  // With n = 37, a leading plus sign is accepted, and of two lengths the last one counts: 3 is
  // overridden by 37. The cases with an empty list must reach the end of input without yielding a
  // message.
  const Case cases[] = {
      {"Content-Length: " + n + "\r\n\r\n" + body, {"a"}},
      {"content-length:" + n + "\n\n" + body, {"a"}},
      {"Content-Length: " + n + "\r\n\n" + body, {"a"}},
      {"X-Other: 1\r\nContent-Length: " + n + "\r\n\r\n" + body, {"a"}},
      {"garbage\r\n\r\nContent-Length: " + n + "\r\n\r\n" + body, {"a"}},
      {"Content-Length: +" + n + "\r\n\r\n" + body, {"a"}},
      {"Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n" + body, {"a"}},
      {"Content-Length: 2\r\n\r\n{}", {}},                     // not a message
      {"Content-Length: 0\r\n\r\n", {}},                       // empty body
      {"Content-Length: -5\r\n\r\n" + body, {}},               // body then lacks a header
      {"Content-Length : 5\r\n\r\n", {}},                      // no header start
      {"Content-Length: " + n + "\r\n\r\n" + body.substr(0, 5), {}}, // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(methods_of(c.input), c.methods) << c.input;
    // Splits now fall inside the header name, the blank line and the body, and the result must not
    // change.
    EXPECT_EQ(methods_of(c.input, 1), c.methods) << "one byte per read: " << c.input;
  }
}

TEST(Framing, TwoFramesInOneReadNeedNoSecondRead) {
  std::string input = frame(req("one")) + frame(req("two"));
  ChunkSource source(input, 8192);
  ContentLengthMessageReader reader(source);
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "one");
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "two");
  // Checked before any third read_next, which would have to ask the source again to find the end.
  EXPECT_EQ(source.reads, 1);
}

// In the last input, 2^20 bytes of garbage fill exactly 256 chunks of 4,096, so the valid frame
// starts only after them.
TEST(Framing, LongHeadersAndGarbageStayBounded) {
  // A 5,000-byte header block whose terminator arrives with it is accepted.
  std::string long_header = "X-Pad: " + std::string(5000, 'p') + "\r\n";
  auto body = req("after");
  EXPECT_EQ(methods_of("Content-Length: " + std::to_string(body.size()) + "\r\n" + long_header + "\r\n" + body),
            std::vector<std::string>{"after"});
  // Without a terminator, more than 4,096 header bytes empty the buffer.
  EXPECT_EQ(methods_of("Content-Length: 10" + std::string(5000, 'x') + "\r\n\r\n" + frame(body)),
            std::vector<std::string>{"after"});
  // A megabyte of garbage without any header start.
  EXPECT_EQ(methods_of(std::string(1 << 20, 'g') + frame(body), 4096), std::vector<std::string>{"after"});
}

TEST(Framing, OversizedBodyIsSkippedWholeNeverDecoded) {
  // A complete, valid frame placed inside the oversized body. A reader that looked for the next
  // header there, instead of skipping the declared length, would return "hidden".
  std::string hidden = frame(req("hidden"));
  std::string declared = std::to_string(framing_limits::MaxBodyBytes + 1);
  // The padding brings the body to exactly the declared size, one byte over the limit, so the
  // "after" frame starts right where the skip must stop.
  std::string body = hidden + std::string(framing_limits::MaxBodyBytes + 1 - hidden.size(), ' ');
  std::string input = "Content-Length: " + declared + "\r\n\r\n" + body + frame(req("after"));
  EXPECT_EQ(methods_of(input), std::vector<std::string>{"after"});
  // With small chunks the skip has to carry on across many reads.
  EXPECT_EQ(methods_of(input, 3000), std::vector<std::string>{"after"});

  // The limit itself is still allowed. Trailing spaces are JSON whitespace, so the padded body
  // parses as before.
  std::string exact = req("exact");
  exact.resize(framing_limits::MaxBodyBytes, ' ');
  EXPECT_EQ(methods_of(frame(exact)), std::vector<std::string>{"exact"});
  // A length too large to skip drops the connection.
  EXPECT_EQ(methods_of("Content-Length: 99999999999999\r\n\r\n" + frame(req("never"))), std::vector<std::string>{});
}

TEST(Framing, ClientResponsesTravelAsMessages) {
  ChunkSource source(frame(R"({"jsonrpc":"2.0","id":4,"result":[1]})") + frame(R"({"id":"x"})") +
                         frame(R"({"jsonrpc":"2.0","result":1})"),
                     8192);
  ContentLengthMessageReader reader(source);
  // A response has no method of its own, so it arrives under a reserved one, and its id moves into
  // the params.
  auto first = std::get<JsonRpcRequest>(reader.read_next());
  EXPECT_EQ(first.method, "$/vandrel/clientResponse");
  EXPECT_FALSE(first.id);
  // The member the client left out is filled in as null, and the keys come out sorted.
  EXPECT_EQ(first.params->dump(), R"({"error":null,"id":4,"result":[1]})");
  auto second = std::get<JsonRpcRequest>(reader.read_next());
  // With neither result nor error both become null, and a string id stays a string.
  EXPECT_EQ(second.params->dump(), R"({"error":null,"id":"x","result":null})");
  EXPECT_TRUE(std::holds_alternative<ReadEnd>(reader.read_next())); // no method, no id: dropped
}

TEST(Framing, RepairsInvalidUtf8AndPreviewsOnOneLine) {
  // The stray byte is joined on separately because a raw string literal does not process escapes.
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"a)" + std::string("\xff") + R"("})";
  ChunkSource source(frame(body), 8192);
  ContentLengthMessageReader reader(source);
  // The single bad byte becomes U+FFFD, which takes three bytes in UTF-8.
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "a\xEF\xBF\xBD");

  // Carriage return and line feed are each written as a backslash and an n, so one CRLF gives two
  // of them.
  EXPECT_EQ(body_preview("a\r\nb"), "a\\n\\nb");
  std::string long_body(200, 'x');
  // Of 200 characters the first 160 are kept, followed by an ellipsis.
  EXPECT_EQ(body_preview(long_body), std::string(160, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(frame(""), "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(find_header_start("xxCONTENT-length: 1"), 2u);
  // The name without its colon is not yet a header start.
  EXPECT_FALSE(find_header_start("content-length"));
}

} // namespace
} // namespace vandrel::lsp
