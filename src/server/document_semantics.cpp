// The parts of an open document's semantics made when a reader first asks.
#include "server/document_semantics.hpp"

#include "semantic/classes/class_model.hpp"

namespace vandrel::server {

std::shared_ptr<const std::vector<semantic::classes::ClassModel>> DocumentSemantics::class_models() const {
  if (!tree) return nullptr;
  return made_once(class_models_, [&] {
    return std::make_shared<const std::vector<semantic::classes::ClassModel>>(
        semantic::classes::ClassModelBuilder().build(*tree));
  });
}

} // namespace vandrel::server
