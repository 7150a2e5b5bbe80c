#pragma once

// Answers written straight to compact JSON text, byte for byte what the JSON
// library would dump for the same value (keys in byte order), without
// building the value first: large outlines and publications go out often.

#include <charconv>
#include <cstddef>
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
  // start and end positions of line and character. Made in a buffer and
  // appended once: a large set writes thousands of them.
  template <class Range> void range(const Range& r) {
    char buffer[160];
    char* at = buffer;
    const auto put = [&at](std::string_view text) {
      for (const char c : text) *at++ = c;
    };
    const auto number_at = [&at, &buffer](auto value) { at = std::to_chars(at, buffer + sizeof buffer, value).ptr; };
    put(R"({"end":{"character":)");
    number_at(r.end.character);
    put(R"(,"line":)");
    number_at(r.end.line);
    put(R"(},"start":{"character":)");
    number_at(r.start.character);
    put(R"(,"line":)");
    number_at(r.start.line);
    put("}}");
    out_.append(buffer, at);
  }

private:
  std::string& out_;
};

} // namespace vandrel::lsp::protocol
