// Method call sites around a cursor; see method_call.hpp.
#include "ide/receivers/method_call.hpp"

namespace vandrel::ide::receivers {

namespace {

// Finds the `->` method call at a cursor or before an argument list by scanning the text's bytes
// outwards, without parsing. Both entry points end in call_from_name, which steps back over the
// arrow to the receiver. resolve_call_receiver then takes that call with the same text and settles
// the class, itself for simple cases and through resolve_method_receiver otherwise. Bytes of 0x80
// and above count as word characters, so UTF-8 names are not split.
bool call_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool call_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The call whose method name spans [start, end).
std::optional<MethodCallAt> call_from_name(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end || end > text.size()) return std::nullopt;
  std::size_t b = start;
  while (b > 0 && call_blank(text[b - 1])) --b;
  // Blanks, line breaks included, may stand between the arrow and the name. Without an arrow the
  // word is no method call.
  if (b < 2 || text[b - 1] != '>' || text[b - 2] != '-') return std::nullopt;
  MethodCallAt call;
  call.method = std::string(text.substr(start, end - start));
  call.method_start = start;
  call.method_end = end;
  call.arrow_end = b;
  std::size_t r = b - 2;
  while (r > 0 && call_blank(text[r - 1])) --r;
  // Nothing precedes the arrow, so the call is returned with an empty receiver.
  if (r == 0) return call;
  const char last = text[r - 1];
  if (!(call_word(last) || last == ':' || last == '$')) {
    call.receiver_start = r - 1;
    return call; // `foo()->m`, `$h->{x}->m`: names no class by its text
  }
  // In `$obj->run` the name starts at 6 and the arrow at 4, so the scan goes back from 4 to 1 and
  // the `$` moves the start to 0.
  std::size_t s = r;
  while (s > 0 && (call_word(text[s - 1]) || text[s - 1] == ':')) --s;
  if (s > 0 && text[s - 1] == '$') --s;
  call.receiver_start = s;
  call.receiver = std::string(text.substr(s, r - s));
  return call;
}

} // namespace

// The view points into `method`, so it must not outlive this object or a change to that string.
std::string_view MethodCallAt::bare_method() const {
  const std::string_view m = method;
  const auto sep = m.rfind("::");
  return sep == std::string_view::npos ? m : m.substr(sep + 2);
}

std::optional<MethodCallAt> method_call_at(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return std::nullopt;
  std::size_t start = offset, end = offset;
  while (start > 0 && (call_word(text[start - 1]) || text[start - 1] == ':')) --start;
  while (end < text.size() && (call_word(text[end]) || text[end] == ':')) ++end;
  // Refuses a place with no word, and a word that starts or ends with a colon, such as a
  // half-typed `Foo::`.
  if (start == end || text[start] == ':' || text[end - 1] == ':') return std::nullopt;
  if (start > 0 && (text[start - 1] == '$' || text[start - 1] == '@' || text[start - 1] == '%')) return std::nullopt;
  return call_from_name(text, start, end);
}

std::optional<MethodCallAt> method_call_before_paren(std::string_view text, std::size_t open_paren) {
  if (open_paren > text.size()) return std::nullopt;
  std::size_t end = open_paren;
  while (end > 0 && call_blank(text[end - 1])) --end;
  if (end == 0 || !call_word(text[end - 1])) return std::nullopt;
  // `end` is just past the name, which method_call_at accepts as on it. For `$x->run (` the
  // parenthesis is at 8 and the offset passed is 7.
  return method_call_at(text, end);
}

ReceiverResolution resolve_call_receiver(const MethodCallAt& call, std::string_view text,
                                         std::string_view current_package,
                                         const semantic::types::TypeEnvironment* environment) {
  if (call.receiver.empty()) return ReceiverResolution::unresolved();
  // `main` counts as no package here, so `shift` in a plain script is not taken for an invocant of
  // class `main`.
  const bool in_package = !current_package.empty() && current_package != "main";
  // `shift->m` and `$_[0]->m` in a method: the invocant.
  if ((call.receiver == "shift" || call.receiver == "__PACKAGE__") && in_package)
    return ReceiverResolution::resolved(std::string(current_package), ReceiverEvidence::SelfThis);
  ReceiverQuery query;
  // The prefix includes the arrow: `$obj->` for `$obj->run`. The offsets are only meaningful for
  // the text the call was found in.
  query.prefix = text.substr(call.receiver_start, call.arrow_end - call.receiver_start);
  query.prefix_start = call.receiver_start;
  query.position = call.arrow_end;
  query.current_package = current_package;
  query.text = text;
  query.environment = environment;
  return resolve_method_receiver(query);
}

} // namespace vandrel::ide::receivers
