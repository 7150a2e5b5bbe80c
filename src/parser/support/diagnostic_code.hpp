// The closed catalogue of stable diagnostic codes ("PL001".."PL900" for the
// server's own analyses, "PC001".."PC005" for critic findings) and the
// classifier of free-text messages. Immutable static data; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::parser {

enum class DiagnosticCategory : std::uint8_t {
  Parser,
  StrictWarnings,
  PackageModule,
  Subroutine,
  BestPractices,
  Deprecated,
  Security,
  Import,
  Heredoc,
  PerlCritic,
};

// The category's name as shown to the editor ("StrictWarnings").
std::string_view category_name(DiagnosticCategory c);

class DiagnosticCode {
public:
  // Members are named by their code texts, in catalogue order.
  enum Value : std::uint8_t {
    PL001, PL002, PL003,
    PL100, PL101, PL102, PL103, PL104, PL105, PL106, PL107, PL108, PL109, PL110, PL111, PL112,
    PL200, PL201,
    PL300, PL301, PL302, PL303, PL304,
    PL400, PL401, PL402, PL403, PL404, PL405, PL406, PL407, PL408, PL409, PL410,
    PL500, PL501, PL502, PL503,
    PL600, PL601, PL602, PL603, PL604, PL605, PL606,
    PL700, PL701,
    PL800, PL801, PL802, PL803, PL804, PL805, PL806,
    PL900,
    PC001, PC002, PC003, PC004, PC005,
  };
  static constexpr std::size_t kCount = 60;

  constexpr DiagnosticCode(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // The five-character code text.
  std::string_view as_str() const;
  DiagnosticCategory category() const;
  // The documentation page of a "PL" code; none for "PC" codes.
  std::optional<std::string_view> documentation_url() const;

  // Exactly one of the 60 code texts, byte for byte; anything else gives none.
  static std::optional<DiagnosticCode> parse_code(std::string_view text);
  // Chooses a code for a free-text message by fixed phrase rules (case-insensitive).
  static std::optional<DiagnosticCode> from_message(std::string_view message);

private:
  Value value_;
};

// True when `phrase` occurs in `text` with non-word bytes (or the text's ends)
// on both sides. Word bytes are ASCII letters, digits and "_".
bool contains_diagnostic_phrase(std::string_view text, std::string_view phrase);

// True when an already lower-cased message reads as an undefined or
// undeclared variable message.
bool is_undefined_variable_message(std::string_view lowered);

} // namespace vandrel::parser
