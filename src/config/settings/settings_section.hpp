// `SettingsSection`: the editor's `perl` settings object (pushed, or one item
// of an answer to the server's `workspace/configuration`) as this layer
// applies it. Its values are the client's own JSON, so the protocol side
// reads them (lsp/config/settings_reader.hpp); this layer decides which
// records take a section, in which order and under which lock.
// Implementations are read-only views, used for the length of one call.
#pragma once

#include <span>

namespace vandrel::config {

struct ServerConfig;
struct WorkspaceConfig;

class SettingsSection {
public:
  virtual ~SettingsSection() = default;

  // Applies the section key by key: a key that is absent, of another kind or
  // an unrecognised text leaves its field unchanged. Never fails, never logs.
  virtual void update(ServerConfig& config) const = 0;
  // Applies the section's `workspace` object (nothing without one).
  virtual void update(WorkspaceConfig& config) const = 0;
  // Whether the section changes any of the seven settings the critic
  // analyzers are built from (perlcritic enabled, severity, profile, theme;
  // critic profile, include, exclude), compared as sent.
  virtual bool critic_settings_changed(const ServerConfig& current) const = 0;

protected:
  SettingsSection() = default;
  SettingsSection(const SettingsSection&) = default;
  SettingsSection& operator=(const SettingsSection&) = default;
};

// The items of an answer to a `workspace/configuration` request, in the
// order of the request's items.
using SettingsItems = std::span<const SettingsSection* const>;

} // namespace vandrel::config
