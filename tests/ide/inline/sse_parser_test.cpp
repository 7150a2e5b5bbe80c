// The event-stream reader: each body is fed whole and then one byte at a
// time, which must give the same events, since the transport may cut the
// body anywhere.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ide/inline/sse_parser.hpp"

namespace {

using vandrel::ide::inline_completion::SseEvent;
using vandrel::ide::inline_completion::SseParser;

// What one complete read produced, so that reads of the same body cut differently can be compared
// with a single `==`. An empty `error` stands for no error.
struct Outcome {
  std::vector<SseEvent> events;
  bool finished = false;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

// Feeds `body` in pieces of `step` bytes (0: whole), pulling events after
// each piece, then ends the body.
Outcome read_all(const std::string& body, std::size_t step) {
  SseParser parser;
  Outcome out;
  // Drains until `next()` comes back empty, because one piece can complete several events: fed
  // whole, "data: A\n\ndata: B\n\n" yields both in a single pull.
  auto pull = [&] {
    while (auto e = parser.next()) out.events.push_back(*e);
  };
  if (step == 0) {
    parser.push(body);
    pull();
  } else {
    // `substr` clamps the last piece, so 18 bytes at step 5 go in as 5, 5, 5 and 3. An empty body
    // pushes nothing here.
    for (std::size_t at = 0; at < body.size(); at += step) {
      parser.push(std::string_view(body).substr(at, step));
      pull();
    }
  }
  // Ending the body can release one more event, so a second pull must follow: in "data: A\n\ndata:
  // B" no blank line closes B.
  parser.end_of_body();
  pull();
  out.finished = parser.finished();
  if (parser.error()) out.error = *parser.error();
  return out;
}

// Takes the data first so that most rows can omit the name; `SseEvent` itself is initialized name
// first.
SseEvent ev(std::string data, std::string name = "message") { return SseEvent{std::move(name), std::move(data)}; }

TEST(SseParser, Events) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<SseEvent> events;
    std::string error;
  };
  const Case cases[] = {
      {"two events", "data: A\n\ndata: B\n\n", {ev("A"), ev("B")}, ""},
      {"data lines joined by line feeds", "data: {\"a\":\ndata: 1}\n\n", {ev("{\"a\":\n1}")}, ""},
      {"carriage returns before line feeds", "data: A\r\n\r\ndata: B\r\n\r\n", {ev("A"), ev("B")}, ""},
      {"a lone carriage return does not end a line", "data: A\rdata: B\n\n", {ev("A\rdata: B")}, ""},
      {"event names, values trimmed", "event:  delta \ndata:  x  \n\n", {ev("x", "delta")}, ""},
      {"blank lines before data keep the event name", "event: e\n\n\ndata: x\n\n", {ev("x", "e")}, ""},
      {"comments and other fields are ignored", ": hi\nid: 7\nretry: 10\ndata\nDATA: no\ndata: y\n\n",
       {ev("y")}, ""},
      {"an empty data value counts", "data:\n\n", {ev("")}, ""},
      {"the end of the body dispatches the last event", "data: A\n\ndata: B", {ev("A"), ev("B")}, ""},
      {"[DONE] dispatches pending data and ends reading", "data: A\ndata: [DONE]\ndata: B\n\n", {ev("A")}, ""},
      {"[DONE] alone", "data: [DONE]\n\ndata: B\n\n", {}, ""},
      {"invalid UTF-8 fails the read", "data: A\n\ndata: \xC3\x28\n\ndata: B\n\n", {ev("A")},
       "stream did not contain valid UTF-8"},
      {"multi-byte characters intact", "data: caf\xC3\xA9 \xE2\x82\xAC\n\n", {ev("caf\xC3\xA9 \xE2\x82\xAC")}, ""},
      {"an empty body", "", {}, ""},
  };
  for (const auto& c : cases) {
    const Outcome whole = read_all(c.body, 0);
    EXPECT_EQ(whole.events, c.events) << c.name;
    EXPECT_EQ(whole.error, c.error) << c.name;
    // A read finishes exactly when it has no error; the invalid UTF-8 row keeps event A yet must
    // stay unfinished.
    EXPECT_EQ(whole.finished, c.error.empty()) << c.name;
    // Single bytes split each CR LF pair and multi-byte character: \xE2\x82\xAC arrives in three
    // pushes and must not be taken for invalid UTF-8 midway.
    EXPECT_EQ(read_all(c.body, 1), whole) << c.name << " (byte by byte)";
    EXPECT_EQ(read_all(c.body, 5), whole) << c.name << " (five bytes at a time)";
  }
}

TEST(SseParser, AnEventIsAvailableAsSoonAsItsBlankLineArrives) {
  SseParser parser;
  parser.push("data: A\n");
  EXPECT_FALSE(parser.next());
  // The first byte completes A's blank line; the rest starts B in the same push.
  parser.push("\ndata: B");
  auto first = parser.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "A");
  EXPECT_FALSE(parser.next()) << "B has not ended yet";
  EXPECT_FALSE(parser.finished());
}

TEST(SseParser, ALineWithoutEndIsBounded) {
  SseParser parser;
  const std::string piece(64 * 1024, 'x');
  parser.push("data: ");
  // `sent` leaves out the "data: " prefix. The last pass may start at the limit itself, so without
  // an earlier error the line ends up longer than `kMaxLineBytes`.
  for (std::size_t sent = 0; sent <= SseParser::kMaxLineBytes && !parser.error(); sent += piece.size()) {
    parser.push(piece);
    EXPECT_FALSE(parser.next());
  }
  ASSERT_TRUE(parser.error());
  // These line feeds would otherwise end the long line and dispatch its event.
  parser.push("\n\n");
  EXPECT_FALSE(parser.next()) << "nothing is read after a failure";
}

} // namespace
