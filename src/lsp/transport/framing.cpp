// Content-Length framing. The pending buffer always starts at a header start
// (or holds none) after a resynchronisation; a frame too large to accept has
// its declared body skipped by count, so bytes inside it are never taken for
// frames of their own.
#include "lsp/transport/framing.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <spdlog/spdlog.h>

#include "base/byte_scan.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace vandrel::lsp {

namespace fl = framing_limits;

// Cuts JSON-RPC messages out of incoming bytes and prepares outgoing ones. read_next drives the
// loop: it reads into the framer's buffer, has cut look for one header block, and hands a complete
// body to decode. The buffer, body_end_ and discard_remaining_ carry the state from one pass or
// call to the next, so a frame may arrive in pieces of whatever size. cut must not run while
// discard_remaining_ is above zero, because the next bytes then belong to a body being skipped.
std::string FrameError::display() const {
  switch (kind) {
    case FrameErrorKind::InvalidHeader: return "invalid Content-Length header";
    case FrameErrorKind::InvalidHeaderUtf8: return "header contains invalid UTF-8";
    case FrameErrorKind::MissingContentLength: return "missing Content-Length header";
    case FrameErrorKind::InvalidContentLength: return "invalid Content-Length value";
    case FrameErrorKind::FrameTooLarge: return "frame too large: " + std::to_string(declared) + " bytes";
  }
  return {};
}

namespace {

constexpr std::string_view kHeaderName = "content-length:";

// Folds ASCII letters only, so the result depends neither on the locale nor on the sign of char.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::uint64_t> parse_length(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value cannot wrap. With value 1844674407370955161 a digit 5
    // still gives UINT64_MAX, while for a digit 6 the bound drops to 1844674407370955160 and the
    // number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits at LF, dropping each line's LF and then any trailing CRs.
template <class F>
void for_each_header_line(std::string_view block, F&& f) {
  std::size_t pos = 0;
  // With <= an empty block, or one ending in LF, still yields a last empty line; substr accepts
  // pos equal to the size.
  while (pos <= block.size()) {
    auto nl = block.find('\n', pos);
    std::string_view line = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (nl == std::string_view::npos) return;
    pos = nl + 1;
  }
}

} // namespace

std::optional<std::size_t> find_header_start(std::string_view bytes) {
  if (bytes.size() < kHeaderName.size()) return std::nullopt;
  for (std::size_t i = 0; i + kHeaderName.size() <= bytes.size(); ++i) {
    // A cheap test of one character spares the full comparison at most positions.
    if (lower(bytes[i]) != 'c') continue;
    if (iequals(bytes.substr(i, kHeaderName.size()), kHeaderName)) return i;
  }
  return std::nullopt;
}

void FrameBytes::erase_front(std::size_t n) {
  n = std::min(n, size_);
  // The two ranges may overlap, hence memmove. The capacity is kept for later reads.
  if (n < size_) std::memmove(data_.get(), data_.get() + n, size_ - n);
  size_ -= n;
}

void FrameBytes::reserve(std::size_t total) {
  if (total <= capacity_) return;
  // At least doubles, so many small appends do not copy the content each time. Growing moves the
  // storage: views and data() pointers taken earlier no longer hold.
  const std::size_t capacity = std::max(total, capacity_ * 2);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void FrameBytes::append(std::string_view bytes) {
  // `bytes` must not point into this buffer, since reserve may free the storage it views.
  reserve(size_ + bytes.size());
  if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

// Bytes before the first header name are dropped. Without a name, up to 65536 bytes stay, so cut
// can still report a terminated block that is no header.
void ContentLengthFramer::resync() {
  auto start = find_header_start(buffer_.view());
  if (start && *start > 0) {
    buffer_.erase_front(*start);
  } else if (!start && buffer_.size() > fl::GarbageDiscardAbove) {
    // The tail is kept because a header name may be split between two reads. Of 70000 bytes
    // without a name, 61808 go and the last 8192 stay.
    buffer_.erase_front(buffer_.size() - fl::GarbageKeepBytes);
  }
}

void ContentLengthFramer::consume_header_block(std::size_t header_len, std::size_t separator_len) {
  // No usable length is known here, so a body that follows stays in the buffer as garbage, and
  // resync drops it up to the next header name.
  buffer_.erase_front(header_len + separator_len);
  resync();
}

ContentLengthMessageReader::CutStatus ContentLengthMessageReader::cut(std::size_t& body_at, std::size_t& frame_end,
                                                                   FrameError& error) {
  FrameBytes& bytes = framer_.buffer();
  framer_.resync();
  // Taken after resync, which moves the bytes; for the same reason neither this view nor `block`
  // may be read after an erase below.
  const std::string_view buf = bytes.view();
  auto crlf = buf.find("\r\n\r\n");
  auto lflf = buf.find("\n\n");
  std::size_t header_len = 0;
  std::size_t sep_len = 0;
  if (crlf == std::string::npos && lflf == std::string::npos) {
    // An unterminated header may not grow past 4096 bytes. Garbage without a header name is
    // bounded by resync instead.
    if (find_header_start(buf) == std::size_t{0} && buf.size() > fl::MaxHeaderBytes) {
      bytes.clear();
      error = {FrameErrorKind::InvalidHeader};
      return CutStatus::Error;
    }
    return CutStatus::NeedMore;
  }
  // The earlier terminator wins, so a blank line inside the body is not taken for the header's
  // end. With CRLFCRLF at 18 and LFLF at 40, the header is 18 bytes long and the body starts at
  // 22.
  if (lflf == std::string::npos || (crlf != std::string::npos && crlf < lflf)) {
    header_len = crlf;
    sep_len = 4;
  } else {
    header_len = lflf;
    sep_len = 2;
  }
  std::string_view block(buf.data(), header_len);
  auto fail = [&](FrameErrorKind kind, std::uint64_t declared = 0) {
    error = {kind, declared};
    // Removing the block is what moves the reader on; if it stayed, the next pass would fail on
    // the same bytes again.
    framer_.consume_header_block(header_len, sep_len);
    return CutStatus::Error;
  };
  if (!find_header_start(buf)) {
    // A terminated block that is no frame header.
    if (!base::is_valid_utf8(block)) return fail(FrameErrorKind::InvalidHeaderUtf8);
    // One line with a colon is enough to tell a header block without a length from plain garbage:
    // "Content-Type: x" gives MissingContentLength, "hello" gives InvalidHeader.
    bool has_field = false;
    for_each_header_line(block, [&](std::string_view line) {
      if (!base::trim(line).empty() && line.find(':') != std::string_view::npos) has_field = true;
      return !has_field;
    });
    return fail(has_field ? FrameErrorKind::MissingContentLength : FrameErrorKind::InvalidHeader);
  }
  // resync has put the header name at offset 0, so fields sent before Content-Length are already
  // gone and the block starts with that field.
  if (!base::is_valid_utf8(block)) return fail(FrameErrorKind::InvalidHeaderUtf8);
  std::optional<std::uint64_t> length;
  std::optional<FrameErrorKind> bad;
  for_each_header_line(block, [&](std::string_view line) {
    if (line.empty()) return true;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      bad = FrameErrorKind::InvalidHeader;
      return false;
    }
    if (iequals(base::trim(line.substr(0, colon)), "content-length")) {
      auto value = parse_length(base::trim(line.substr(colon + 1)));
      if (!value) {
        bad = FrameErrorKind::InvalidContentLength;
        return false;
      }
      // Parsing goes on, so of several valid lengths the last one counts, and an invalid one later
      // still rejects the block.
      length = value;
    }
    return true;
  });
  if (bad) return fail(*bad);
  if (!length) return fail(FrameErrorKind::MissingContentLength);
  if (*length > fl::MaxBodyBytes) {
    // Skip the declared body by count from the bytes after the header.
    bytes.erase_front(header_len + sep_len);
    // Part of the body may be buffered already. With 20000000 bytes declared and 5000 here,
    // 19995000 are left for read_next to skip.
    auto now = std::min<std::uint64_t>(*length, bytes.size());
    bytes.erase_front(static_cast<std::size_t>(now));
    discard_remaining_ = *length - now;
    error = {FrameErrorKind::FrameTooLarge, *length};
    return CutStatus::Error;
  }
  // The sum cannot overflow: the length is at most 16 MiB here and the header lies in memory.
  std::size_t total = header_len + sep_len + static_cast<std::size_t>(*length);
  if (buf.size() < total) {
    // Lets read_next fetch the rest directly. Once the buffer reaches this size, cut parses the
    // same header again and takes the body.
    body_end_ = total;
    return CutStatus::NeedMore;
  }
  body_end_ = 0;
  body_at = header_len + sep_len;
  frame_end = total;
  return CutStatus::Body;
}

ReadOutcome ContentLengthMessageReader::read_next() {
  for (;;) {
    FrameBytes& buf = framer_.buffer();
    // While a body whose length is known streams in, it is read straight
    // into the buffer in one piece and the header is not looked at again;
    // room for the whole frame is made once.
    if (discard_remaining_ == 0 && body_end_ > buf.size()) {
      // Must come before data() is used, as it may move the storage.
      buf.reserve(body_end_);
      // Asks for no more than the frame still lacks, so this read takes in nothing of the next
      // frame.
      auto n = source_.read(buf.data() + buf.size(), body_end_ - buf.size());
      if (!n) return ReadFailure{n.error()};
      // Input that ends inside a body ends the session; the partial frame is not decoded.
      if (n.value() == 0) return ReadEnd{};
      buf.grow(n.value());
      continue;
    }
    if (discard_remaining_ == 0) {
      std::size_t body_at = 0;
      std::size_t frame_end = 0;
      FrameError error{FrameErrorKind::InvalidHeader};
      switch (cut(body_at, frame_end, error)) {
        case CutStatus::Body: {
          // Decoded where it lies in the buffer, then dropped from it.
          auto message = decode(buf.view().substr(body_at, frame_end - body_at));
          // Only after decode, whose argument is a view into these bytes.
          buf.erase_front(frame_end);
          framer_.resync();
          // A body that failed to parse is dropped, and the loop looks for the next frame in what
          // is already buffered.
          if (message) return std::move(*message);
          continue;
        }
        case CutStatus::Error:
          spdlog::warn("[vandrel::transport::framing] frame parse error error=\"{}\"", error.display());
          // Whatever the declared length, the session goes on: the body is
          // skipped by count while it streams in, until input ends.
          if (error.kind == FrameErrorKind::FrameTooLarge) return OversizedFrame{error.declared};
          continue;
        case CutStatus::NeedMore: break;
      }
    }
    // Reached when cut needs more or a body is being skipped. The chunk may run past the current
    // frame; what follows stays buffered for later passes.
    auto n = source_.read(scratch_, sizeof scratch_);
    if (!n) return ReadFailure{n.error()};
    if (n.value() == 0) return ReadEnd{};
    std::string_view chunk(scratch_, n.value());
    if (discard_remaining_ > 0) {
      // With 3000 bytes left to skip and a chunk of 8192, the last 5192 go into the buffer. If the
      // whole chunk is skipped, the append adds nothing.
      auto skip = std::min<std::uint64_t>(discard_remaining_, chunk.size());
      discard_remaining_ -= skip;
      chunk.remove_prefix(static_cast<std::size_t>(skip));
    }
    framer_.buffer().append(chunk);
    framer_.resync();
  }
}

std::string decode_request_text_lossy(std::string_view body, bool* replaced) {
  bool valid = base::is_valid_utf8(body);
  // Set for valid input too, so the caller need not initialise it.
  if (replaced) *replaced = !valid;
  return valid ? std::string(body) : base::lossy_utf8(body);
}

namespace {

// The code unit of a `\\uXXXX` escape starting at `at`, or -1.
long escape_unit(std::string_view text, std::size_t at) {
  // The length test comes first, so `at` may lie at or past the end, as it can when the second
  // half of a pair is looked for.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int h = base::hex_digit_value(text[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The -1 of escape_unit lies outside both ranges, so "no escape here" never counts as a surrogate.
bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

bool replace_lone_surrogate_escapes(std::string& text) {
  // Cheap first look: no "\\ud"/"\\uD" anywhere, nothing to do.
  if (!has_surrogate_escape(text)) return false;
  bool changed = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const long unit = escape_unit(text, i);
    if (unit < 0) {
      ++i; // a two-character escape (or a stray backslash): its second character is not an escape's start
      continue;
    }
    // Two high halves followed by a low one: the first is replaced, and the second forms the pair.
    if (is_high_surrogate(unit) && is_low_surrogate(escape_unit(text, i + 6))) {
      i += 11; // a proper pair
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // Four characters replace four, so the index stays right and no text shifts.
      text.replace(i + 2, 4, "fffd");
      changed = true;
    }
    // Five here and one from the loop pass the six characters of the escape; the pair above passes
    // twelve in the same way.
    i += 5;
  }
  return changed;
}

std::string oversized_frame_message(std::uint64_t declared) {
  return "A message of " + std::to_string(declared) + " bytes from the editor was dropped: the limit is " +
         std::to_string(fl::MaxBodyBytes) +
         " bytes. A file this large gets no diagnostics or other language features.";
}

std::optional<JsonRpcRequest> ContentLengthMessageReader::decode(std::string_view raw) {
  // Two levels: an empty result means the text must go through the repair below, while a filled
  // one holds a message or a parse error.
  auto decoded = decode_clean_message(raw);
  if (!decoded) {
    // Repaired first, then decoded: a copy is made only here.
    std::string repaired;
    std::string_view text = raw;
    if (!base::is_ascii(raw) && !base::is_valid_utf8(raw)) {
      repaired = base::lossy_utf8(raw);
      text = repaired;
      spdlog::warn("[vandrel::transport::framing] invalid UTF-8 in incoming JSON-RPC body; replaced invalid bytes "
                   "with U+FFFD payload_bytes={} preview=\"{}\"",
                   raw.size(), body_preview(raw));
    }
    if (has_surrogate_escape(text)) {
      // Still empty when the UTF-8 was valid; the rewrite needs a string of its own to change.
      if (repaired.empty()) repaired = raw;
      if (replace_lone_surrogate_escapes(repaired))
        spdlog::warn("[vandrel::transport::framing] lone UTF-16 surrogate escape in incoming JSON-RPC body; "
                     "replaced with U+FFFD payload_bytes={} preview=\"{}\"",
                     raw.size(), body_preview(raw));
      // Set again because `text` may still view `raw`, not the rewritten copy.
      text = repaired;
    }
    decoded = decode_message(text);
  }
  if (!*decoded) {
    spdlog::warn("[vandrel::transport::framing] incoming JSON parse error payload_bytes={} preview=\"{}\" error=\"{}\"",
                 raw.size(), body_preview(raw), decoded->error());
    // Tells read_next to drop this message and carry on.
    return std::nullopt;
  }
  return std::move(decoded->value());
}

std::string frame(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 51);
  out += "Content-Length: ";
  // Counts bytes, not characters: a two-byte UTF-8 letter adds 2.
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

std::string body_preview(std::string_view body) {
  // The cut at 160 bytes can split a character, so the repair comes after it.
  std::string preview = base::lossy_utf8(body.substr(0, fl::PreviewBytes));
  if (body.size() > fl::PreviewBytes) preview += "\xE2\x80\xA6";
  std::string out;
  out.reserve(preview.size());
  for (char c : preview) {
    // Keeps the preview on one log line; a CRLF shows as two marks.
    if (c == '\r' || c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void log_response(const JsonRpcResponse& response) {
  // Tested first because the response is serialized below just to learn its size.
  if (!spdlog::should_log(spdlog::level::debug)) return;
  auto bytes = serialize_response(response).size();
  spdlog::debug("[vandrel::transport::framing] outgoing response id={} has_result={} has_error={} payload_bytes={}",
                response.id ? "Some(" + response.id->debug() + ")" : std::string("None"), response.result.has_value(),
                response.error.has_value(), bytes);
}

} // namespace vandrel::lsp
