// Rope: the text buffer of an open document. The text is a list of immutable
// chunks with per-chunk line-break tables and prefix sums, so line lookups are
// binary searches and an edit rewrites only the chunks around it. Copies share
// chunks, which makes a copy cheap and safe to hand to another thread; a rope
// itself is a plain value (reads may run concurrently, edits need exclusivity).
//
// Line breaks are those of the protocol: LF, CR LF (one break) and a lone CR.
// An offset between the CR and the LF of a pair belongs to the CR's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::base {

class Rope;

// One character met while iterating a slice: the decoded scalar (U+FFFD for a
// malformed byte), its length in bytes and its absolute byte offset.
struct RopeChar {
  char32_t cp = 0;
  std::uint8_t len = 0;
  std::size_t offset = 0;
};

struct RopeSentinel {};

// Forward iteration over the pieces of a byte range, one view per chunk.
class RopeChunkIterator {
 public:
  RopeChunkIterator() = default;
  std::string_view operator*() const { return view_; }
  std::size_t offset() const { return pos_; } // absolute offset of the view's first byte
  RopeChunkIterator& operator++();
  bool operator==(RopeSentinel) const { return view_.empty(); }

 private:
  friend class RopeSlice;
  RopeChunkIterator(const Rope* rope, std::size_t start, std::size_t end);
  void load();

  const Rope* rope_ = nullptr;
  std::size_t index_ = 0; // chunk index of view_
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string_view view_;
};

// Forward iteration over the characters of a byte range. Characters are
// decoded inside the range, so one cut by the range's end decodes as U+FFFD
// per byte; ranges on character boundaries never see that.
class RopeCharIterator {
 public:
  RopeCharIterator() = default;
  RopeChar operator*() const { return current_; }
  RopeCharIterator& operator++();
  bool operator==(RopeSentinel) const { return current_.len == 0; }

 private:
  friend class RopeSlice;
  explicit RopeCharIterator(RopeChunkIterator chunks);
  void decode();

  RopeChunkIterator chunks_;
  std::size_t local_ = 0; // offset inside *chunks_
  RopeChar current_;
};

template <class It>
struct RopeRange {
  It first;
  It begin() const { return first; }
  RopeSentinel end() const { return {}; }
};

// A read-only byte range of a rope. It refers to the rope, which must outlive
// it and stay unedited while the slice is used.
class RopeSlice {
 public:
  RopeSlice() = default;
  std::size_t start() const { return start_; }
  std::size_t end() const { return end_; }
  std::size_t len_bytes() const { return end_ - start_; }
  bool empty() const { return end_ == start_; }

  RopeRange<RopeChunkIterator> chunks() const { return {RopeChunkIterator(rope_, start_, end_)}; }
  RopeRange<RopeCharIterator> chars() const {
    return {RopeCharIterator(RopeChunkIterator(rope_, start_, end_))};
  }
  std::string to_string() const;

 private:
  friend class Rope;
  RopeSlice(const Rope* rope, std::size_t start, std::size_t end)
      : rope_(rope), start_(start), end_(end) {}

  const Rope* rope_ = nullptr;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

class Rope {
 public:
  // Chunk size bound, clamped to [kMinMaxChunk, kMaxMaxChunk]; small values
  // only make sense in tests of chunk edges.
  static constexpr std::size_t kDefaultMaxChunk = 4096;
  static constexpr std::size_t kMinMaxChunk = 8;
  static constexpr std::size_t kMaxMaxChunk = std::size_t{1} << 20;

  Rope() = default;
  explicit Rope(std::string_view text, std::size_t max_chunk = kDefaultMaxChunk);

  std::size_t len_bytes() const { return byte_prefix_.back(); }
  // Number of line breaks; the rope has one more line than that.
  std::size_t line_breaks() const { return break_prefix_.back(); }
  std::size_t len_lines() const { return line_breaks() + 1; }

  // Offset at which `line` begins; lines past the last give len_bytes().
  std::size_t line_to_byte(std::size_t line) const;
  // Line containing `offset` (clamped to len_bytes()).
  std::size_t byte_to_line(std::size_t offset) const;
  // Start offset of every line, in order (len_lines() entries, first is 0).
  std::vector<std::size_t> line_starts() const;

  // Byte range [start, end), both clamped to len_bytes() (end to at least start).
  RopeSlice slice(std::size_t start, std::size_t end) const;
  // Line `line` including its break; empty at len_bytes() past the last line.
  RopeSlice line(std::size_t line) const;
  char byte_at(std::size_t offset) const; // '\0' past the end
  std::string to_string() const;

  // Edits. Offsets are clamped to the text and moved back to the start of the
  // character they fall in, so the text never gains a split character.
  void insert(std::size_t offset, std::string_view text);
  void remove(std::size_t start, std::size_t end);
  void replace(std::size_t start, std::size_t end, std::string_view text);

  std::size_t chunk_count() const { return chunks_.size(); }

 private:
  friend class RopeChunkIterator;

  struct Chunk {
    std::string text;
    // Offset (inside the chunk) just past each line break; never straddles a
    // chunk edge because no chunk ends in CR while the next begins with LF.
    std::vector<std::uint32_t> break_ends;
  };
  using ChunkPtr = std::shared_ptr<const Chunk>;

  static ChunkPtr make_chunk(std::string_view text);
  static void split_into(std::string_view text, std::size_t max_chunk, std::vector<ChunkPtr>& out);
  std::size_t chunk_at(std::size_t offset) const;
  std::size_t floor_char(std::size_t offset) const;
  void rebuild_prefixes(std::size_t from);

  std::vector<ChunkPtr> chunks_;
  std::vector<std::size_t> byte_prefix_{0};  // byte_prefix_[i]: offset of chunk i
  std::vector<std::size_t> break_prefix_{0}; // breaks in chunks before i
  std::size_t max_chunk_ = kDefaultMaxChunk;
};

} // namespace vandrel::base
