// The "run critic" command on one workspace file as it is on disk:
// perlcritic through the external analyzer when the program is found,
// else (or when its run fails) the five built-in policies, with a
// "Syntax::ParseError" finding when the file does not parse.
// Stateless; blocks while perlcritic runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "ide/critic/critic_types.hpp"

namespace vandrel::ide::critic { class CriticAnalyzer; }

namespace vandrel::ide::commands {

struct CriticCommandAnswer {
  enum class Analyzer : std::uint8_t { External, Builtin, None };
  Analyzer analyzer = Analyzer::None;
  std::optional<std::string> error; // the error form (analyzer None)
  std::vector<critic::Violation> violations;
};

// How the path gate's refusal `text` is answered: a refusal of the command
// (a missing argument as it is; an over-long argument, a traversal or a
// path outside the workspace as "Path resolution failed: ..."), or the
// error form of the answer (a file that is not there: "File not found: P").
base::Result<CriticCommandAnswer, std::string> critic_gate_refusal(const std::string& text);

// The findings of `file` (a gated path). `external` is tried first when
// given; `cancel` stops it. Findings are reported under `shown_as`, the
// path the user named (a link into the workspace stays as written), when
// it is absolute; else under `file`. The error text when the file is not
// UTF-8.
base::Result<CriticCommandAnswer, std::string> run_critic(const std::filesystem::path& file,
                                                          const std::filesystem::path& shown_as,
                                                          const critic::CriticAnalyzer* external,
                                                          const std::atomic<bool>* cancel);

} // namespace vandrel::ide::commands
