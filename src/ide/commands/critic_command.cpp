// The critic command.
#include "ide/commands/critic_command.hpp"

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/critic/builtin_policies.hpp"
#include "ide/critic/critic_analyzer.hpp"
#include "lexer/data_section.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::commands {

namespace {

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// This form is a successful Result: the analyzer stays None, the violations stay empty, and the
// text travels in the answer instead of as an Err.
CriticCommandAnswer error_form(std::string text) {
  CriticCommandAnswer answer;
  answer.error = std::move(text);
  return answer;
}

} // namespace

// Sorts a refusal by its wording alone, in a fixed order: missing argument, file not there, path
// refused, the rest. The phrases must match the texts resolve_command_path builds; rewording one
// there moves it to another branch here.
base::Result<CriticCommandAnswer, std::string> critic_gate_refusal(const std::string& text) {
  if (has(text, "Missing file path argument")) return base::Err(text);
  if (has(text, "File not found") || has(text, "does not exist") || has(text, "No such file or directory") ||
      has(text, "Failed to canonicalize")) {
    if (!has(text, "Failed to canonicalize")) return error_form(text);
    // Takes the path between the first two quotes and drops the system's reason: "Failed to
    // canonicalize path '/w/a.pl': ..." becomes "File not found: /w/a.pl".
    const auto open = text.find('\'');
    const auto close = open == std::string::npos ? std::string::npos : text.find('\'', open + 1);
    if (close == std::string::npos) return error_form("File not found");
    return error_form("File not found: " + text.substr(open + 1, close - open - 1));
  }
  if (has(text, "Path traversal") || has(text, "outside workspace") || has(text, "Argument too long"))
    return base::Err("Path resolution failed: " + text);
  // What is left, such as "Path is not a file: ...", is told to the user inside the answer.
  return error_form(text);
}

base::Result<CriticCommandAnswer, std::string> run_critic(const std::filesystem::path& file,
                                                          const std::filesystem::path& shown_as,
                                                          const critic::CriticAnalyzer* external,
                                                          const std::atomic<bool>* cancel) {
  CriticCommandAnswer answer;
  const std::string path_text = display_path(shown_as.is_absolute() ? shown_as : file);
  if (external != nullptr) {
    // perlcritic reads the checked path, the one the gate resolved; its
    // lines name that path, which the user may never have written.
    auto outcome = external->run_perlcritic_on_file(file, cancel);
    // An outcome that is not ok is dropped without a message, and the built-in policies below
    // answer instead.
    if (outcome.ok()) {
      answer.analyzer = CriticCommandAnswer::Analyzer::External;
      answer.violations = std::move(outcome.violations);
      const std::string checked = display_path(file);
      // Only findings that name the checked file are renamed; one that names another file keeps
      // its own path.
      for (auto& v : answer.violations)
        if (v.file == checked) v.file = path_text;
      return answer;
    }
  }
  // The whole file: the command reads what is on disk, not a bounded view.
  auto text = base::read_regular_file(file, {.max_bytes = std::size_t{64} << 20});
  if (!text) return base::Err("Failed to read file: " + text.error().message);
  // A view into `text`, which must therefore stay alive until the analysis is done.
  std::string_view source = text.value();
  if (!base::is_valid_utf8(source)) return base::Err(std::string("Failed to read file: stream did not contain valid UTF-8"));
  // The lexing search runs only when the first test says a marker may be there. Cutting at the
  // marker keeps the data after it from being parsed or analyzed as Perl.
  if (lexer::may_contain_data_section_marker(source)) {
    if (auto marker = lexer::find_data_marker_byte_lexed(source)) source = source.substr(0, *marker);
  }
  const auto parsed = parser::parse(source);
  answer.analyzer = CriticCommandAnswer::Analyzer::Builtin;
  answer.violations = critic::BuiltInAnalyzer::analyze(source);
  for (auto& v : answer.violations) v.file = path_text;
  // An entry in the error list takes the place of the fatal error, which is reported only when
  // that list is empty. The pointer refers into `parsed`.
  const parser::ParseError* first = parsed.fatal ? &*parsed.fatal : nullptr;
  if (!parsed.errors.empty()) first = &parsed.errors.front();
  if (first != nullptr) {
    critic::Violation v;
    v.policy = "Syntax::ParseError";
    v.description = "Syntax error: " + first->display();
    v.explanation =
        "This code contains a syntax error that prevents parsing. Fix the syntax error before running additional "
        "checks.";
    v.file = path_text;
    // The range is the same for each parse error; it does not follow the place where parsing
    // failed.
    v.range.start = {0, 0, 0};
    v.range.end = {1, 0, 1};
    v.severity = 1;
    answer.violations.push_back(std::move(v));
  }
  return answer;
}

} // namespace vandrel::ide::commands
