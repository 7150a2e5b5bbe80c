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
  // start and end positions of line and character.
  template <class Range> void range(const Range& r) {
    out_ += R"({"end":{"character":)";
    number(r.end.character);
    out_ += R"(,"line":)";
    number(r.end.line);
    out_ += R"(},"start":{"character":)";
    number(r.start.character);
    out_ += R"(,"line":)";
    number(r.start.line);
    out_ += "}}";
  }

private:
  std::string& out_;
};

} // namespace vandrel::lsp::protocol
