// Rope implementation: chunk splitting that keeps characters and CR LF pairs
// whole, prefix sums for O(log n) line and offset lookups, and edits that
// re-split only the chunks next to the edited range.
#include "base/rope.hpp"

#include <algorithm>

#include "base/byte_scan.hpp"
#include "base/utf8.hpp"

namespace vandrel::base {

namespace {

bool is_cont(char c) { return is_utf8_continuation(static_cast<unsigned char>(c)); }

} // namespace

// --- chunks -----------------------------------------------------------------

Rope::ChunkPtr Rope::make_chunk(std::string_view text) {
  auto chunk = std::make_shared<Chunk>();
  chunk->text.assign(text);
  const std::size_t n = text.size();
  // An edit re-splits the chunks around it: found a block at a time, so a
  // keystroke does not cost a byte-by-byte pass over some kilobytes.
  for (std::size_t i = next_cr_or_lf(text, 0); i < n; i = next_cr_or_lf(text, i + 1)) {
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    chunk->break_ends.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return chunk;
}

// Cuts `text` into chunks of at most `max_chunk` bytes (about half that when it
// has to cut). A cut never lands inside a UTF-8 sequence (for valid text) nor
// between the CR and the LF of a pair, so each chunk's breaks are its own.
void Rope::split_into(std::string_view text, std::size_t max_chunk, std::vector<ChunkPtr>& out) {
  const std::size_t target = max_chunk / 2;
  std::size_t pos = 0;
  while (text.size() - pos > max_chunk) {
    std::size_t cut = pos + target;
    for (int k = 0; k < 3 && cut > pos + 1 && is_cont(text[cut]); ++k) --cut;
    if (text[cut - 1] == '\r' && text[cut] == '\n') ++cut;
    out.push_back(make_chunk(text.substr(pos, cut - pos)));
    pos = cut;
  }
  if (pos < text.size()) out.push_back(make_chunk(text.substr(pos)));
}

Rope::Rope(std::string_view text, std::size_t max_chunk)
    : max_chunk_(std::clamp(max_chunk, kMinMaxChunk, kMaxMaxChunk)) {
  split_into(text, max_chunk_, chunks_);
  rebuild_prefixes(0);
}

void Rope::rebuild_prefixes(std::size_t from) {
  byte_prefix_.resize(chunks_.size() + 1);
  break_prefix_.resize(chunks_.size() + 1);
  for (std::size_t i = from; i < chunks_.size(); ++i) {
    byte_prefix_[i + 1] = byte_prefix_[i] + chunks_[i]->text.size();
    break_prefix_[i + 1] = break_prefix_[i] + chunks_[i]->break_ends.size();
  }
}

// Chunk holding byte `offset`; the last chunk for offsets at or past the end.
// Only meaningful when there is at least one chunk.
std::size_t Rope::chunk_at(std::size_t offset) const {
  const auto it = std::upper_bound(byte_prefix_.begin(), byte_prefix_.end(), offset);
  const auto i = static_cast<std::size_t>(it - byte_prefix_.begin());
  return std::min(i == 0 ? 0 : i - 1, chunks_.size() - 1);
}

// --- queries ----------------------------------------------------------------

std::size_t Rope::line_to_byte(std::size_t line) const {
  if (line == 0) return 0;
  if (line > line_breaks()) return len_bytes();
  // First chunk whose cumulative break count reaches `line`.
  const auto it = std::lower_bound(break_prefix_.begin() + 1, break_prefix_.end(), line);
  const auto i = static_cast<std::size_t>(it - (break_prefix_.begin() + 1));
  return byte_prefix_[i] + chunks_[i]->break_ends[line - break_prefix_[i] - 1];
}

std::size_t Rope::byte_to_line(std::size_t offset) const {
  if (chunks_.empty()) return 0;
  offset = std::min(offset, len_bytes());
  const std::size_t i = chunk_at(offset);
  const auto& ends = chunks_[i]->break_ends;
  const auto local = offset - byte_prefix_[i];
  const auto passed = std::upper_bound(ends.begin(), ends.end(), local) - ends.begin();
  return break_prefix_[i] + static_cast<std::size_t>(passed);
}

std::vector<std::size_t> Rope::line_starts() const {
  // Grown a chunk at a time and written through a pointer: every change of
  // an open document rebuilds these, one entry per line.
  std::vector<std::size_t> starts;
  starts.reserve(len_lines());
  starts.push_back(0);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const std::vector<std::uint32_t>& ends = chunks_[i]->break_ends;
    const std::size_t at = starts.size();
    starts.resize(at + ends.size());
    std::size_t* out = starts.data() + at;
    const std::size_t base = byte_prefix_[i];
    for (const std::uint32_t end : ends) *out++ = base + end;
  }
  return starts;
}

RopeSlice Rope::slice(std::size_t start, std::size_t end) const {
  const std::size_t len = len_bytes();
  start = std::min(start, len);
  end = std::clamp(end, start, len);
  return RopeSlice(this, start, end);
}

RopeSlice Rope::line(std::size_t line) const {
  return slice(line_to_byte(line), line_to_byte(line + 1));
}

char Rope::byte_at(std::size_t offset) const {
  if (offset >= len_bytes()) return '\0';
  const std::size_t i = chunk_at(offset);
  return chunks_[i]->text[offset - byte_prefix_[i]];
}

std::string Rope::to_string() const {
  std::string out;
  out.reserve(len_bytes());
  for (const auto& c : chunks_) out += c->text;
  return out;
}

std::string RopeSlice::to_string() const {
  std::string out;
  out.reserve(len_bytes());
  for (const auto piece : chunks()) out += piece;
  return out;
}

// --- edits ------------------------------------------------------------------

std::size_t Rope::floor_char(std::size_t offset) const {
  offset = std::min(offset, len_bytes());
  for (int k = 0; k < 3 && offset > 0 && offset < len_bytes() && is_cont(byte_at(offset)); ++k)
    --offset;
  return offset;
}

void Rope::insert(std::size_t offset, std::string_view text) { replace(offset, offset, text); }

void Rope::remove(std::size_t start, std::size_t end) { replace(start, end, {}); }

void Rope::replace(std::size_t start, std::size_t end, std::string_view text) {
  start = floor_char(start);
  end = std::max(floor_char(end), start);
  if (start == end && text.empty()) return;
  if (chunks_.empty()) {
    split_into(text, max_chunk_, chunks_);
    rebuild_prefixes(0);
    return;
  }
  const std::size_t a = chunk_at(start);
  const std::size_t b = end > start ? chunk_at(end - 1) : a;
  // Re-split the touched chunks together with one untouched neighbour on each
  // side: the outer edges then keep the bytes they had, so no CR LF pair can
  // end up across a chunk edge, and small chunks merge into their neighbours.
  const std::size_t lo = a > 0 ? a - 1 : a;
  const std::size_t hi = b + 1 < chunks_.size() ? b + 1 : b;

  std::string merged;
  merged.reserve(byte_prefix_[hi + 1] - byte_prefix_[lo] - (end - start) + text.size());
  for (std::size_t i = lo; i < a; ++i) merged += chunks_[i]->text;
  merged.append(chunks_[a]->text, 0, start - byte_prefix_[a]);
  merged += text;
  merged.append(chunks_[b]->text, end - byte_prefix_[b]);
  for (std::size_t i = b + 1; i <= hi; ++i) merged += chunks_[i]->text;

  std::vector<ChunkPtr> fresh;
  split_into(merged, max_chunk_, fresh);
  const auto first = chunks_.begin() + static_cast<std::ptrdiff_t>(lo);
  chunks_.erase(first, chunks_.begin() + static_cast<std::ptrdiff_t>(hi + 1));
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(lo), fresh.begin(), fresh.end());
  rebuild_prefixes(lo);
}

// --- iteration --------------------------------------------------------------

RopeChunkIterator::RopeChunkIterator(const Rope* rope, std::size_t start, std::size_t end)
    : rope_(rope), pos_(start), end_(end) {
  if (rope_ == nullptr || pos_ >= end_) return;
  index_ = rope_->chunk_at(pos_);
  load();
}

void RopeChunkIterator::load() {
  if (pos_ >= end_ || index_ >= rope_->chunks_.size()) {
    view_ = {};
    return;
  }
  const std::size_t chunk_start = rope_->byte_prefix_[index_];
  const std::string_view text = rope_->chunks_[index_]->text;
  const std::size_t local = pos_ - chunk_start;
  view_ = text.substr(local, std::min(text.size() - local, end_ - pos_));
}

RopeChunkIterator& RopeChunkIterator::operator++() {
  pos_ += view_.size();
  ++index_;
  load();
  return *this;
}

RopeCharIterator::RopeCharIterator(RopeChunkIterator chunks) : chunks_(chunks) { decode(); }

void RopeCharIterator::decode() {
  if (chunks_ == RopeSentinel{}) {
    current_ = {};
    return;
  }
  const auto d = decode_utf8(*chunks_, local_);
  current_ = {d.cp, d.len, chunks_.offset() + local_};
}

RopeCharIterator& RopeCharIterator::operator++() {
  local_ += current_.len;
  if (local_ >= (*chunks_).size()) {
    ++chunks_;
    local_ = 0;
  }
  decode();
  return *this;
}

} // namespace vandrel::base
