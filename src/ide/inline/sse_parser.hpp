// Reader of a server-sent-events body that arrives in pieces: bytes are
// pushed as the transport delivers them and events are pulled as soon as
// their closing line is in, so partial answers reach the caller while the
// service is still sending. One parser per response body; not shared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::inline_completion {

struct SseEvent {
  // The last "event:" value of the event; "message" when it had none.
  std::string event = "message";
  // Its "data:" values joined by line feeds.
  std::string data;

  friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

class SseParser {
 public:
  // A line that has not ended after this many bytes fails the read: a body
  // without line feeds must not grow the buffer without bound.
  static constexpr std::size_t kMaxLineBytes = 1u << 20;

  void push(std::string_view bytes);
  // No more bytes will come.
  void end_of_body();

  // The next complete event, or none when more bytes are needed, the body
  // is finished (`finished()`), or the read failed (`error()`).
  std::optional<SseEvent> next();

  // Set at the end of the body or at a "[DONE]" data value; no event follows.
  bool finished() const { return finished_; }
  // Why reading failed ("stream did not contain valid UTF-8").
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::optional<SseEvent> dispatch();

  std::string buffer_;
  std::size_t scanned_ = 0; // bytes of buffer_ known to hold no line feed
  bool body_ended_ = false;
  bool finished_ = false;
  std::optional<std::string> error_;
  // The event being read.
  std::string event_ = "message";
  std::vector<std::string> data_;
  bool has_data_ = false;
};

} // namespace vandrel::ide::inline_completion
