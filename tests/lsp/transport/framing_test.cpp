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
  ChunkSource(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override {
    ++reads;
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

std::string req(const std::string& method, int id = 1) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}.dump();
}

// Methods of every message the reader returns before the end of input; a
// frame dropped for its size shows as "dropped N".
std::vector<std::string> methods_of(const std::string& input, std::size_t chunk = 8192) {
  ChunkSource source(input, chunk);
  ContentLengthMessageReader reader(source);
  std::vector<std::string> out;
  for (;;) {
    auto outcome = reader.read_next();
    if (auto* m = std::get_if<JsonRpcRequest>(&outcome)) out.push_back(m->method);
    else if (auto* d = std::get_if<OversizedFrame>(&outcome)) out.push_back("dropped " + std::to_string(d->declared));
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
    EXPECT_EQ(methods_of(c.input, 1), c.methods) << "one byte per read: " << c.input;
  }
}

// A body far longer than one read streams into the buffer in pieces; the
// whole text arrives, and the frame after it is read too, whatever the size
// of the pieces or where the input ends.
TEST(Framing, LargeBodiesStreamedInPiecesAreReadWhole) {
  std::string text;
  while (text.size() < 100000) text += "sub f { return \"x\\n\"; } # \xc3\xa9\n";
  const std::string body = nlohmann::json{{"jsonrpc", "2.0"}, {"method", "big"}, {"params", {{"text", text}}}}.dump();
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{8192}, std::size_t{1000}, std::size_t{7}}) {
    ChunkSource source(frame(body) + frame(req("after")), chunk);
    ContentLengthMessageReader reader(source);
    auto first = reader.read_next();
    ASSERT_TRUE(std::holds_alternative<JsonRpcRequest>(first)) << chunk;
    EXPECT_EQ((*std::get<JsonRpcRequest>(first).params)["text"], text) << chunk;
    EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "after") << chunk;
    EXPECT_TRUE(std::holds_alternative<ReadEnd>(reader.read_next())) << chunk;
  }
  EXPECT_EQ(methods_of(frame(body).substr(0, 50000), 1000), std::vector<std::string>{}); // cut short
}

TEST(Framing, TwoFramesInOneReadNeedNoSecondRead) {
  std::string input = frame(req("one")) + frame(req("two"));
  ChunkSource source(input, 8192);
  ContentLengthMessageReader reader(source);
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "one");
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "two");
  EXPECT_EQ(source.reads, 1);
}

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
  std::string hidden = frame(req("hidden"));
  std::string declared = std::to_string(framing_limits::MaxBodyBytes + 1);
  std::string body = hidden + std::string(framing_limits::MaxBodyBytes + 1 - hidden.size(), ' ');
  std::string input = "Content-Length: " + declared + "\r\n\r\n" + body + frame(req("after"));
  const std::vector<std::string> expected{"dropped " + declared, "after"};
  EXPECT_EQ(methods_of(input), expected);
  EXPECT_EQ(methods_of(input, 3000), expected);

  std::string exact = req("exact");
  exact.resize(framing_limits::MaxBodyBytes, ' ');
  EXPECT_EQ(methods_of(frame(exact)), std::vector<std::string>{"exact"});
  // Whatever the declared length, the reader goes on skipping until input
  // ends: everything after such a header is its body.
  for (const std::string length : {"99999999999999", "18446744073709551615"}) {
    EXPECT_EQ(methods_of(frame(req("before")) + "Content-Length: " + length + "\r\n\r\n" + frame(req("inside"))),
              (std::vector<std::string>{"before", "dropped " + length}));
  }
}

TEST(Framing, SkippingAnOversizedBodyHoldsNoneOfIt) {
  // Streams 64 MiB after a header declaring 2^64-1; the reader returns the
  // dropped frame at once and then reads to the end without buffering.
  class Endless : public ByteSource {
   public:
    base::Result<std::size_t, std::string> read(char* buffer, std::size_t size) override {
      if (sent == 0) {
        const std::string header = "Content-Length: 18446744073709551615\r\n\r\n";
        header.copy(buffer, header.size());
        sent += header.size();
        return header.size();
      }
      if (sent >= 64u << 20) return std::size_t{0};
      std::fill_n(buffer, size, 'x');
      sent += size;
      return size;
    }
    std::size_t sent = 0;
  } source;
  ContentLengthMessageReader reader(source);
  EXPECT_EQ(std::get<OversizedFrame>(reader.read_next()).declared, 18446744073709551615ull);
  EXPECT_TRUE(std::holds_alternative<ReadEnd>(reader.read_next()));
  EXPECT_GE(source.sent, 64u << 20);
}

TEST(Framing, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string expected; // unchanged when equal to `text`
  };
  const Case cases[] = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("\uDBFFx")", R"("\ufffdx")"},
      {R"("\udc00\ud800")", R"("\ufffd\ufffd")"},          // low before high: two lone halves
      {R"("a\ud800\u0041")", R"("a\ufffd\u0041")"},        // high followed by a non-surrogate
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},          // a proper pair stays
      {R"("\ud83d\ude00\ude00")", R"("\ud83d\ude00\ufffd")"}, // pair, then a lone low half
      {R"("\\ud800")", R"("\\ud800")"},                    // an escaped backslash, then text
      {R"("\\\ud800")", R"("\\\ufffd")"},                  // an escaped backslash, then an escape
      {R"("\u00e9\n\"")", R"("\u00e9\n\"")"},
      {R"("\ud8")", R"("\ud8")"},                            // cut short: left to the JSON parser
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(replace_lone_surrogate_escapes(text), c.expected != c.text) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
  // Through the reader: the message is served, the string holds U+FFFD.
  ChunkSource source(frame(R"({"jsonrpc":"2.0","method":"m","params":{"text":"a\ud800b"}})"), 8192);
  ContentLengthMessageReader reader(source);
  const auto message = std::get<JsonRpcRequest>(reader.read_next());
  EXPECT_EQ((*message.params)["text"], "a\xEF\xBF\xBD" "b");
}

// Whole-text changes of a long document, split across reads at any size:
// each is served with the params the JSON library parses from the body as
// sent, after invalid bytes and lone surrogate escapes, wherever they stand
// (in the text or in the rest of the body), are read as U+FFFD. A body the
// library refuses is dropped and the next frame still read.
TEST(Framing, WholeTextChangesReadAsTheLibraryParsesThem) {
  std::string text;
  while (text.size() < 40000) text += "sub f {\n\tmy $s = \"x\\\\y\"; # caf\u00e9 \u20ac \U0001F600\n}\n";
  const std::string escaped = json(text).dump(); // quoted
  const auto change = [](const std::string& uri, const std::string& quoted_text) {
    return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + uri +
           R"(","version":7},"contentChanges":[{"text":)" + quoted_text + "}]}}";
  };
  const std::string fffd = "\\ufffd";
  struct Case {
    const char* what;
    std::string body;
    std::string expected; // the body the library parses to the same params; empty: dropped
  };
  const std::string quoted_tail = escaped.substr(1);
  const Case cases[] = {
      {"plain", change("file:///a.pm", escaped), change("file:///a.pm", escaped)},
      {"escaped pair and BMP escapes", change("file:///a.pm", "\"\\ud83d\\ude00\\u00e9\\/" + quoted_tail),
       change("file:///a.pm", "\"\\ud83d\\ude00\\u00e9\\/" + quoted_tail)},
      {"lone high surrogate in the text", change("file:///a.pm", "\"a\\ud800b" + quoted_tail),
       change("file:///a.pm", "\"a" + fffd + "b" + quoted_tail)},
      {"lone low surrogate at the text's end",
       change("file:///a.pm", escaped.substr(0, escaped.size() - 1) + "\\udc00\""),
       change("file:///a.pm", escaped.substr(0, escaped.size() - 1) + fffd + "\"")},
      {"invalid byte in the text", change("file:///a.pm", "\"\xff" + quoted_tail),
       change("file:///a.pm", "\"" + fffd + quoted_tail)},
      {"truncated character in the text", change("file:///a.pm", "\"\xe2\x82" + quoted_tail),
       change("file:///a.pm", "\"" + fffd + fffd + quoted_tail)},
      {"invalid byte outside the text", change("file:///\xc3" "a.pm", escaped),
       change("file:///" + fffd + "a.pm", escaped)},
      {"lone surrogate outside the text", change("file:///\\udbffa.pm", escaped),
       change("file:///" + fffd + "a.pm", escaped)},
      {"raw control character in the text", change("file:///a.pm", "\"\x01" + quoted_tail), ""},
      {"unknown escape in the text", change("file:///a.pm", "\"\\q" + quoted_tail), ""},
      {"broken after the text", change("file:///a.pm", escaped) + ",", ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{65536}, std::size_t{4096}, std::size_t{1000}, std::size_t{7}}) {
      ChunkSource source(frame(c.body) + frame(req("after")), chunk);
      ContentLengthMessageReader reader(source);
      auto first = reader.read_next();
      if (c.expected.empty()) {
        ASSERT_TRUE(std::holds_alternative<JsonRpcRequest>(first)) << c.what;
        EXPECT_EQ(std::get<JsonRpcRequest>(first).method, "after") << c.what << " " << chunk;
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<JsonRpcRequest>(first)) << c.what << " " << chunk;
      const auto& message = std::get<JsonRpcRequest>(first);
      EXPECT_EQ(message.method, "textDocument/didChange") << c.what;
      ASSERT_TRUE(message.params) << c.what;
      EXPECT_EQ(*message.params, json::parse(c.expected)["params"]) << c.what << " " << chunk;
      EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "after") << c.what << " " << chunk;
    }
  }
}

TEST(Framing, ClientResponsesTravelAsMessages) {
  ChunkSource source(frame(R"({"jsonrpc":"2.0","id":4,"result":[1]})") + frame(R"({"id":"x"})") +
                         frame(R"({"jsonrpc":"2.0","result":1})"),
                     8192);
  ContentLengthMessageReader reader(source);
  auto first = std::get<JsonRpcRequest>(reader.read_next());
  EXPECT_EQ(first.method, "$/vandrel/clientResponse");
  EXPECT_FALSE(first.id);
  EXPECT_EQ(first.params->dump(), R"({"error":null,"id":4,"result":[1]})");
  auto second = std::get<JsonRpcRequest>(reader.read_next());
  EXPECT_EQ(second.params->dump(), R"({"error":null,"id":"x","result":null})");
  EXPECT_TRUE(std::holds_alternative<ReadEnd>(reader.read_next())); // no method, no id: dropped
}

TEST(Framing, RepairsInvalidUtf8AndPreviewsOnOneLine) {
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"a)" + std::string("\xff") + R"("})";
  ChunkSource source(frame(body), 8192);
  ContentLengthMessageReader reader(source);
  EXPECT_EQ(std::get<JsonRpcRequest>(reader.read_next()).method, "a\xEF\xBF\xBD");

  EXPECT_EQ(body_preview("a\r\nb"), "a\\n\\nb");
  std::string long_body(200, 'x');
  EXPECT_EQ(body_preview(long_body), std::string(160, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(frame(""), "Content-Length: 0\r\n\r\n");
  EXPECT_EQ(find_header_start("xxCONTENT-length: 1"), 2u);
  EXPECT_FALSE(find_header_start("content-length"));
}

} // namespace
} // namespace vandrel::lsp
