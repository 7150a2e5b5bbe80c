#pragma once

// Answers written straight to compact JSON text, byte for byte what the JSON
// library would dump for the same value (keys in byte order), without
// building the value first: large outlines and publications go out often.

#include <charconv>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::protocol {

class JsonTextWriter {
public:
  explicit JsonTextWriter(std::string& out) : out_(out) {}

  void raw(std::string_view text) { out_ += text; }

  // Plain printable ASCII is written as it is; anything else goes through
  // the library, so escapes and bytes that are not UTF-8 come out as it
  // writes them.
  void string(std::string_view value);

  // `prefix` (a comma, a key and its colon) and then the string; an absent
  // optional writes nothing.
  void member(std::string_view prefix, std::string_view value) {
    out_ += prefix;
    string(value);
  }
  void optional_member(std::string_view prefix, const std::optional<std::string>& value) {
    if (value) member(prefix, *value);
  }

  template <class Integer> void number(Integer value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
  }

  void strings(const std::vector<std::string>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ',';
      string(values[i]);
    }
    out_ += ']';
  }

  void numbers(const std::vector<int>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ',';
      number(values[i]);
    }
    out_ += ']';
  }

  // {"end":{"character":c,"line":l},"start":{...}}, for any range type with
  // start and end positions of line and character. The text is sized once
  // and written in place: a large set writes thousands of them.
  template <class Range> void range(const Range& r) {
    Digits end_character(r.end.character), end_line(r.end.line), start_character(r.start.character),
        start_line(r.start.line);
    constexpr char k1[] = R"({"end":{"character":)", k2[] = R"(,"line":)", k3[] = R"(},"start":{"character":)",
                   k4[] = "}}";
    const std::size_t size = sizeof k1 + sizeof k2 * 2 + sizeof k3 + sizeof k4 - 5 + end_character.size +
                             end_line.size + start_character.size + start_line.size;
    const std::size_t from = out_.size();
    out_.resize(from + size);
    char* at = out_.data() + from;
    at = put(at, k1);
    at = end_character.put(at);
    at = put(at, k2);
    at = end_line.put(at);
    at = put(at, k3);
    at = start_character.put(at);
    at = put(at, k2);
    at = start_line.put(at);
    put(at, k4);
  }

private:
  // A literal copied whole: its size is known here, so no loop is made.
  template <std::size_t N> static char* put(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
  }
  // A number's digits, made before the text they go into is sized.
  struct Digits {
    template <class Integer> explicit Digits(Integer value) {
      size = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
    char* put(char* at) const {
      std::memcpy(at, digits, size);
      return at + size;
    }
    char digits[24];
    std::size_t size = 0;
  };

  std::string& out_;
};

} // namespace vandrel::lsp::protocol
