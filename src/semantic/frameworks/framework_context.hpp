// What the packages of one file have loaded with `use`: object systems, web
// frameworks, event loops, and whether a package is a Catalyst controller.
// The symbol extractor keeps one record per package during its walk; the
// record decides which generated symbols it synthesises.
#pragma once

#include <optional>
#include <string_view>

namespace vandrel::semantic {

enum class WebFramework : unsigned char { Dancer, Dancer2, MojoliciousLite, PlackBuilder };
enum class ObjectSystem : unsigned char { Moo, MooRole, Moose, MooseRole, RoleTiny, RoleTinyWith, ClassTiny };
enum class EventLoop : unsigned char { AnyEvent, EV, Future, FutureXS, Promise, PromiseXS, POE, IOAsync, MojoRedis, MojoPg };

// A package without a record behaves exactly like one holding these defaults.
struct FrameworkContext {
  bool object_keywords = false;
  bool class_accessor = false;
  bool catalyst_controller = false;
  bool mojo_has = false; // Mojo::Base's `has`: names, then a default value
  std::string_view has_word; // a word an imported module installs that declares as `has` does
  std::optional<WebFramework> web_framework;
  std::optional<ObjectSystem> object_system;
  std::optional<EventLoop> event_loop;

  bool operator==(const FrameworkContext&) const = default;
};

} // namespace vandrel::semantic
