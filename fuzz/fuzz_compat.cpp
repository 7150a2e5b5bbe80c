// libFuzzer target for the batch reports: the perltidy and perlcritic profile
// classifiers and their Markdown on arbitrary text, and the fact packet's
// JSON writer on whatever JSON the input holds. Aborts when a report's class
// counts do not add up, a critic report loses a line, the suggested critic
// table switches off a rule the profile keeps, or the written JSON does not
// read back as the same value; a crash or hang is a failure of its own.
#include "app/batch/kestro_facts.hpp"
#include "corpus/utf8_repair.hpp"
#include "ide/compat/perlcritic_compat.hpp"
#include "ide/compat/perltidy_compat.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace compat = vandrel::ide::compat;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // Profiles come from files read as UTF-8; the writer sees UTF-8 only.
  const std::string text = vandrel::corpus::repair_utf8(raw);

  const auto tidy = compat::classify_perltidy_profile(text);
  if (tidy.supported + tidy.approximated + tidy.unsupported_safe + tidy.external_only != tidy.total_options ||
      tidy.options.size() != tidy.total_options)
    std::abort();
  (void)compat::render_perltidy_compat_markdown("fuzz", tidy);

  static const compat::NativeRuleFacts facts = compat::NativeRuleFacts::from_registry();
  const auto critic = compat::classify_perlcritic_profile(text, facts);
  if (critic.native_equivalent + critic.native_superset + critic.approximated + critic.unsupported_safe +
          critic.external_only != critic.total_items ||
      critic.items.size() != critic.total_items)
    std::abort();
  for (const std::string& rule : critic.kept_native) {
    if (std::find(critic.suggested_exclude.begin(), critic.suggested_exclude.end(), rule) !=
        critic.suggested_exclude.end())
      std::abort();
    if (critic.profile == "recommended" &&
        !std::binary_search(facts.recommended.begin(), facts.recommended.end(), rule))
      std::abort();
    if (critic.suggested_severity && facts.severity.at(rule) < *critic.suggested_severity) std::abort();
  }
  const std::string md = compat::render_perlcritic_compat_markdown("fuzz", critic);
  if (md.find("\ninclude = ") != std::string::npos) std::abort();

  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    const std::string written = vandrel::app::render_packet_json(value);
    const nlohmann::json back = nlohmann::json::parse(written, nullptr, false);
    if (back.is_discarded() || back != value) std::abort();
    if (!written.empty() && written.back() == '\n') std::abort();
  }
  return 0;
}
