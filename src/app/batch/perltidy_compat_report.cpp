// The batch face of the perltidy profile classifier.
#include "app/batch/perltidy_compat_report.hpp"

#include "app/batch/file_text.hpp"
#include "ide/compat/perltidy_compat.hpp"

namespace vandrel::app {

int run_perltidy_compat_report(const std::string& profile, std::ostream& out, std::ostream& err) {
  auto text = read_utf8_file(profile);
  if (!text) {
    err << profile << ": error reading perltidy profile: " << text.error() << '\n';
    err.flush();
    return 1;
  }
  const auto report = ide::compat::classify_perltidy_profile(text.value());
  out << ide::compat::render_perltidy_compat_markdown(profile, report);
  out.flush();
  return 0;
}

} // namespace vandrel::app
