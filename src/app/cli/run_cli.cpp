// The front end's spine and the process-entry guarantees.
#include "app/cli/run_cli.hpp"

#include "base/overloaded.hpp"

#include "app/batch/check.hpp"
#include "app/batch/check_project.hpp"
#include "app/batch/doctor.hpp"
#include "app/batch/help_text.hpp"
#include "app/batch/kestro_facts.hpp"
#include "app/batch/perlcritic_compat_report.hpp"
#include "app/batch/perltidy_compat_report.hpp"
#include "app/cli/completion.hpp"
#include "app/cli/launch.hpp"
#include "app/cli/print_outputs.hpp"
#include "app/logging/colour.hpp"
#include "app/server/run_server.hpp"
#include "base/utf8.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace vandrel::app {
namespace {

// The variables interpreter discovery and the doctor read, as the
// configuration layer's environment value.
config::Environment discovery_environment(const EnvLookup& env) {
  config::Environment out;
  for (std::string_view name : {"PATH", "PERL5LIB", "PERLBREW_PERL", "PERLBREW_ROOT", "PLENV_VERSION", "PLENV_ROOT",
                                "HOME", "USERPROFILE", "TMPDIR", "PREFIX"}) {
    // A variable that is not set is left out instead of being stored as empty.
    if (auto value = env(name)) out.set(std::string(name), std::move(*value));
  }
  return out;
}

} // namespace

// Used in help, version and completion output: "/usr/bin/vandrel.exe" gives "vandrel" and "a.b.c"
// gives "a.b". A stem that is not valid UTF-8 is replaced by the fixed name as a whole, not
// repaired character by character.
std::string program_name_from(const std::vector<std::string>& args) {
  if (args.empty()) return "vandrel";
  const std::filesystem::path path(args[0]);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "vandrel";
  // The stem: up to the last "."; a name whose only "." leads is used whole.
  const std::size_t dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !base::is_valid_utf8(stem)) return "vandrel";
  return stem;
}

// Returns the process exit status. The environment and both streams are passed in, so a caller can
// run the front end without touching the real ones.
int run_cli(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out, std::ostream& err) {
  const std::string program = program_name_from(args);
  auto planned = parse_args(args, env);
  if (!planned) {
    // The message and the full help go to `err`, leaving `out` empty for anything that reads the
    // command's output.
    err << planned.error().display() << '\n' << render_help_text(program) << '\n';
    err.flush();
    return 1;
  }
  const LaunchPlan& plan = planned.value();
  // The visitor needs a handler for each alternative of `LaunchAction`, all returning `int`;
  // adding an action without one does not compile.
  const int status = std::visit(
      base::Overloaded{
          [&](const action::Serve&) { return run_server(program, plan.config, env, err); },
          [&](const action::Health&) {
            out << format_health_output(should_use_ansi_stdout(env)) << '\n';
            return 0;
          },
          [&](const action::Info&) {
            // No line feed is added because the info text already ends with one, unlike the health
            // text.
            out << format_info_output(current_executable_text(), plan.config.feature_profile,
                                      should_use_ansi_stdout(env));
            return 0;
          },
          [&](const action::Check&) { return run_check(program, plan.files, out, err) ? 1 : 0; },
          [&](const action::CheckProject& a) { return run_check_project(a.directory, out, err); },
          [&](const action::Doctor& a) { return run_doctor(a.directory, discovery_environment(env), out, err); },
          [&](const action::Completion& a) {
            out << render_shell_completion(shell_completion(a.shell).value_or(""), program);
            return 0;
          },
          [&](const action::Version&) {
            print_version(program, out);
            return 0;
          },
          [&](const action::FeaturesJson&) {
            out << plan.config.features_json() << '\n';
            return 0;
          },
          [&](const action::PerltidyCompatReport& a) { return run_perltidy_compat_report(a.profile, out, err); },
          [&](const action::PerlcriticCompatReport& a) { return run_perlcritic_compat_report(a.profile, out, err); },
          [&](const action::KestroFacts& a) {
            // The fields are passed by position, so their order must follow `KestroFactsOptions`.
            return run_kestro_facts(KestroFactsOptions{a.schema, a.root, a.base, a.head, a.fact_classes, a.out}, err);
          },
          [&](const action::Help&) {
            out << render_help_text(program) << '\n';
            return 0;
          },
      },
      plan.action);
  out.flush();
  return status;
}

// If one of descriptors 0 to 2 were closed, the next file or socket opened would take its number
// and receive whatever is written to standard output or error. It therefore has to run before
// anything else is opened.
void ensure_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // `F_GETFD` fails for a closed descriptor, so open ones are left alone.
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // `open` returns the lowest free number. Going upwards means the lower ones are already
    // filled, so with 1 closed this normally yields 1 itself.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) std::abort();
    if (opened != fd) {
      // A lower descriptor was free first; move it into place.
      if (::dup2(opened, fd) < 0) std::abort();
      ::close(opened);
    }
  }
}

// Writing to a closed pipe then fails with `EPIPE` instead of ending the process. The setting is
// process-wide and is inherited by programs started through exec.
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

int run(int argc, char** argv) {
  std::vector<std::string> args;
  // A negative `argc` would turn into a huge size in the cast. With no arguments the list stays
  // empty and the program name falls back to the fixed one.
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = run_cli(args, process_environment(), std::cout, std::cerr);
  // Also covers the early error return in `run_cli`, which flushes only `err`.
  std::cout.flush();
  return status;
}

} // namespace vandrel::app
