// Out-of-line members of JsonBox, where the JSON library is complete.
#include "lsp/protocol/json_box.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

JsonBox::JsonBox() = default;
JsonBox::JsonBox(const nlohmann::json& value) : value_(std::make_unique<nlohmann::json>(value)) {}
JsonBox::JsonBox(nlohmann::json&& value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
JsonBox::JsonBox(const JsonBox& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr),
      text_(other.text_) {}
JsonBox::JsonBox(JsonBox&& other) noexcept = default;
JsonBox& JsonBox::operator=(const JsonBox& other) {
  if (this != &other) {
    value_ = other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr;
    text_ = other.text_;
  }
  return *this;
}
JsonBox& JsonBox::operator=(JsonBox&& other) noexcept = default;
JsonBox::~JsonBox() = default;
void JsonBox::reset() {
  value_.reset();
  text_.reset();
}

JsonBox JsonBox::from_text(std::string text) {
  JsonBox box;
  box.text_ = std::make_shared<const std::string>(std::move(text));
  return box;
}

JsonBox JsonBox::from_shared_text(std::shared_ptr<const std::string> text) {
  JsonBox box;
  box.text_ = std::move(text);
  return box;
}

nlohmann::json* JsonBox::parsed() const {
  if (text_) {
    // Text this server wrote; should it not parse, the box reads as null
    // rather than throwing into a caller.
    value_ = std::make_unique<nlohmann::json>(nlohmann::json::parse(*text_, nullptr, false));
    if (value_->is_discarded()) *value_ = nullptr;
    text_.reset();
  }
  return value_.get();
}

bool JsonBox::holds_non_null() const { return has_value() && !parsed()->is_null(); }

} // namespace vandrel::lsp
