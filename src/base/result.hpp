// `Result<T, E>`: a value or an error, for APIs that return failures as values.
// A tagged union rather than a std::variant: parsers return one at every
// level, and a flag test inlines where a variant's visit tables do not.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vandrel::base {

// Marks a value as the error side, which keeps the two constructors of Result apart even when T
// and E are the same type.
template <class E>
struct Err {
  explicit Err(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Err(E) -> Err<E>;

namespace detail {
// Reading the side a result does not hold (as std::get would report it).
[[noreturn]] inline void bad_result_access() { throw std::bad_variant_access(); }
} // namespace detail

// Exactly one union member is alive between operations, and ok_ says which. Every member that
// switches sides must destroy the old one and construct the new one by hand.
template <class T, class E>
class Result {
public:
  // Implicit, so a function can simply return its value. The union starts with no live member,
  // hence construct_at and not an assignment.
  Result(T value) : ok_(true) { std::construct_at(&value_, std::move(value)); }
  // The wrapped error may be of another type from which E can be built: an Err<const char*> can
  // fill a Result<int, std::string>.
  template <class E2>
  Result(Err<E2> err) : ok_(false) {
    std::construct_at(&error_, E(std::move(err.error)));
  }

  Result(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) std::construct_at(&value_, other.value_);
    else std::construct_at(&error_, other.error_);
  }
  // The source keeps its flag and still holds a moved-from object on the same side, which its own
  // destructor later destroys.
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                  std::is_nothrow_move_constructible_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) std::construct_at(&value_, std::move(other.value_));
    else std::construct_at(&error_, std::move(other.error_));
  }

  Result& operator=(const Result& other)
    requires(std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E> &&
             std::is_copy_assignable_v<T> && std::is_copy_assignable_v<E>)
  {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = other.value_;
    } else if (!ok_ && !other.ok_) {
      error_ = other.error_;
    } else {
      // The copy is made before anything is destroyed, so if copying throws, this object still
      // holds its old content.
      Result copy(other);
      destroy();
      construct_from(std::move(copy));
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                             std::is_nothrow_move_constructible_v<E> &&
                                             std::is_nothrow_move_assignable_v<T> &&
                                             std::is_nothrow_move_assignable_v<E>)
    requires(std::is_move_constructible_v<T> && std::is_move_constructible_v<E> &&
             std::is_move_assignable_v<T> && std::is_move_assignable_v<E>)
  {
    if (this == &other) return *this;
    if (ok_ && other.ok_) {
      value_ = std::move(other.value_);
    } else if (!ok_ && !other.ok_) {
      error_ = std::move(other.error_);
    } else {
      // The sides differ, so the live member cannot be assigned to; it is ended first and the
      // other one built in the same storage.
      destroy();
      construct_from(std::move(other));
    }
    return *this;
  }

  // The union does not destroy its members itself, so the live one has to be ended here.
  ~Result() { destroy(); }

  bool has_value() const { return ok_; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    if (!ok_) detail::bad_result_access();
    return value_;
  }
  const T& value() const& {
    if (!ok_) detail::bad_result_access();
    return value_;
  }
  T&& value() && {
    if (!ok_) detail::bad_result_access();
    return std::move(value_);
  }
  // Checked like value(): reading through * or -> while an error is held throws
  // std::bad_variant_access.
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    if (ok_) detail::bad_result_access();
    return error_;
  }
  // Temporaries also land here, since there is no rvalue overload as value() has: the error is
  // then read through a const reference and copied, not moved out.
  const E& error() const& {
    if (ok_) detail::bad_result_access();
    return error_;
  }

private:
  // Leaves ok_ naming a member that is no longer alive, so it must be followed by construct_from
  // or by the end of the object.
  void destroy() {
    if (ok_) std::destroy_at(&value_);
    else std::destroy_at(&error_);
  }
  // Expects that no member is alive: it overwrites the flag and the storage without destroying
  // anything.
  void construct_from(Result&& other) {
    ok_ = other.ok_;
    if (ok_) std::construct_at(&value_, std::move(other.value_));
    else std::construct_at(&error_, std::move(other.error_));
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

} // namespace vandrel::base
