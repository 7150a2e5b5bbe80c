// The batch face of the perlcritic profile classifier.
#include "app/batch/perlcritic_compat_report.hpp"

#include "app/batch/file_text.hpp"
#include "ide/compat/perlcritic_compat.hpp"

namespace vandrel::app {

int run_perlcritic_compat_report(const std::string& profile, std::ostream& out, std::ostream& err) {
  auto text = read_utf8_file(profile);
  if (!text) {
    err << profile << ": error reading perlcritic profile: " << text.error() << '\n';
    err.flush();
    return 1;
  }
  const auto facts = ide::compat::NativeRuleFacts::from_registry();
  const auto report = ide::compat::classify_perlcritic_profile(text.value(), facts);
  out << ide::compat::render_perlcritic_compat_markdown(profile, report);
  out.flush();
  return 0;
}

} // namespace vandrel::app
