// Content-Length framing: cuts JSON-RPC messages out of an arbitrary byte
// stream (resynchronising after garbage and malformed headers, never
// stopping on them), relabels the editor's responses, and frames outgoing
// bodies. A reader belongs to one thread; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/long_strings.hpp" // has_surrogate_escape
#include "lsp/transport/byte_stream.hpp"

namespace vandrel::lsp {

namespace framing_limits {
inline constexpr std::size_t ReadChunk = 8192;
inline constexpr std::size_t MaxHeaderBytes = 4096;
inline constexpr std::size_t MaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t GarbageDiscardAbove = 65536;
inline constexpr std::size_t GarbageKeepBytes = 8192;
inline constexpr std::size_t PreviewBytes = 160;
} // namespace framing_limits

enum class FrameErrorKind { InvalidHeader, InvalidHeaderUtf8, MissingContentLength, InvalidContentLength, FrameTooLarge };

struct FrameError {
  FrameErrorKind kind;
  std::uint64_t declared = 0; // FrameTooLarge only
  std::string display() const;
};

// Index of the first case-insensitive "content-length:", if any.
std::optional<std::size_t> find_header_start(std::string_view bytes);

// The bytes read and not yet framed. Unlike a string it grows without
// zero-filling: a large body is read straight into room that the reads
// then fill, so each byte of it is written once before it is decoded.
class FrameBytes {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  char* data() { return data_.get(); }
  void clear() { size_ = 0; }
  // Drops the first `n` bytes (all when fewer).
  void erase_front(std::size_t n);
  void append(std::string_view bytes);
  // Room for `total` bytes; those past size() are unset until written.
  void reserve(std::size_t total);
  // Counts `n` bytes written into the room past size().
  void grow(std::size_t n) { size_ += n; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class ContentLengthFramer {
 public:
  FrameBytes& buffer() { return buffer_; }
  // Removes the header block and its terminator, then resynchronises.
  void consume_header_block(std::size_t header_len, std::size_t separator_len);
  void resync();

 private:
  FrameBytes buffer_;
};

struct ReadEnd {};
struct ReadFailure {
  std::string error;
};
// A frame whose declared body was over the limit: its body is skipped by
// count as it arrives (never held, never read for frames), and the caller
// tells the user once.
struct OversizedFrame {
  std::uint64_t declared = 0;
};
using ReadOutcome = std::variant<JsonRpcRequest, ReadEnd, ReadFailure, OversizedFrame>;

class ContentLengthMessageReader {
 public:
  explicit ContentLengthMessageReader(ByteSource& source) : source_(source) {}
  // Blocks until a message, the end of input or a read error.
  ReadOutcome read_next();

 private:
  // Finds one frame in the buffer: a body (its offset and the frame's end,
  // left in the buffer to be decoded where it lies), a frame error, or
  // "need more".
  enum class CutStatus { Body, Error, NeedMore };
  CutStatus cut(std::size_t& body_at, std::size_t& frame_end, FrameError& error);
  std::optional<JsonRpcRequest> decode(std::string_view body);

  ByteSource& source_;
  ContentLengthFramer framer_;
  std::uint64_t discard_remaining_ = 0; // bytes of an oversized body still to skip
  std::size_t body_end_ = 0; // the buffered frame's end while its body is incomplete, else 0
  char scratch_[framing_limits::ReadChunk];
};

std::string decode_request_text_lossy(std::string_view body, bool* replaced = nullptr);
// Rewrites each `\\u` escape of a UTF-16 surrogate without its partner (a
// lone `\\ud800`, which JavaScript clients emit for broken strings) to
// `\\ufffd`, so the message is served with U+FFFD as invalid UTF-8 is. True
// when anything was rewritten. Escaped backslashes are honoured.
bool replace_lone_surrogate_escapes(std::string& text);
// The `window/showMessage` text for an oversized frame that was dropped.
std::string oversized_frame_message(std::uint64_t declared);
std::string frame(std::string_view body);
std::string body_preview(std::string_view body);
void log_response(const JsonRpcResponse& response);

} // namespace vandrel::lsp
