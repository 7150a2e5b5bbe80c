// The batch face of the perltidy profile classifier.
#include "app/batch/perltidy_compat_report.hpp"

#include "app/batch/file_text.hpp"
#include "ide/compat/perltidy_compat.hpp"

namespace vandrel::app {

// Supplies the perltidy part of the shared report_on_profile routine: its callback classifies the
// profile text, with no rule facts needed, and renders the result as Markdown.
int run_perltidy_compat_report(const std::string& profile, std::ostream& out, std::ostream& err) {
  return report_on_profile(
      profile, "perltidy",
      [&profile](const std::string& text) {
        return ide::compat::render_perltidy_compat_markdown(profile, ide::compat::classify_perltidy_profile(text));
      },
      out, err);
}

} // namespace vandrel::app
