// Line handling of the event-stream format: field names match exactly, only
// a line feed ends a line, and carriage returns and line feeds are stripped
// from a line's end.
#include "ide/inline/sse_parser.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::inline_completion {

void SseParser::push(std::string_view bytes) {
  if (finished_ || error_) return;
  buffer_.append(bytes);
}

void SseParser::end_of_body() { body_ended_ = true; }

std::optional<SseEvent> SseParser::dispatch() {
  SseEvent out;
  out.event = std::move(event_);
  for (std::size_t i = 0; i < data_.size(); ++i) {
    if (i) out.data.push_back('\n');
    out.data += data_[i];
  }
  event_ = "message";
  data_.clear();
  has_data_ = false;
  return out;
}

std::optional<SseEvent> SseParser::next() {
  std::size_t consumed = 0;
  std::optional<SseEvent> result;
  while (!finished_ && !error_ && !result) {
    const std::size_t from = consumed + scanned_;
    const std::size_t lf = buffer_.find('\n', from);
    std::string_view line;
    if (lf != std::string::npos) {
      line = std::string_view(buffer_).substr(consumed, lf + 1 - consumed);
      consumed = lf + 1;
      scanned_ = 0;
    } else if (body_ended_) {
      line = std::string_view(buffer_).substr(consumed);
      consumed = buffer_.size();
      scanned_ = 0;
      if (line.empty()) { // the end of the body
        finished_ = true;
        if (has_data_) result = dispatch();
        break;
      }
    } else {
      scanned_ = buffer_.size() - consumed;
      if (scanned_ > kMaxLineBytes) error_ = "event stream line longer than " + std::to_string(kMaxLineBytes) + " bytes";
      break;
    }

    if (!base::is_valid_utf8(line)) {
      error_ = "stream did not contain valid UTF-8";
      break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.empty()) {
      if (has_data_) result = dispatch();
    } else if (line.front() == ':') {
      // a comment
    } else if (line.starts_with("event:")) {
      event_ = std::string(base::trim(line.substr(6), base::unicode_white_space));
    } else if (line.starts_with("data:")) {
      const std::string_view value = base::trim(line.substr(5), base::unicode_white_space);
      if (value == "[DONE]") {
        finished_ = true;
        if (has_data_) result = dispatch();
      } else {
        data_.emplace_back(value);
        has_data_ = true;
      }
    }
    // other fields (id, retry, a name without a colon) are ignored
  }
  buffer_.erase(0, consumed);
  if (finished_ || error_) {
    buffer_.clear();
    scanned_ = 0;
  }
  return result;
}

} // namespace vandrel::ide::inline_completion
