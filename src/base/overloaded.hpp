// The visitor helper for std::visit over lambdas: one struct deriving from
// every lambda given.
#pragma once

namespace vandrel::base {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace vandrel::base
