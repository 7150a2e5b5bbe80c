// The batch face of the perlcritic profile classifier.
#include "app/batch/perlcritic_compat_report.hpp"

#include "app/batch/file_text.hpp"
#include "ide/compat/perlcritic_compat.hpp"

namespace vandrel::app {

// Supplies the perlcritic part of the shared report_on_profile routine: its callback classifies
// the profile text against rule facts taken from the registry and renders Markdown, and the
// routine's result becomes the exit status.
int run_perlcritic_compat_report(const std::string& profile, std::ostream& out, std::ostream& err) {
  return report_on_profile(
      profile, "perlcritic",
      [&profile](const std::string& text) {
        const auto facts = ide::compat::NativeRuleFacts::from_registry();
        return ide::compat::render_perlcritic_compat_markdown(
            profile, ide::compat::classify_perlcritic_profile(text, facts));
      },
      out, err);
}

} // namespace vandrel::app
