// `SharedText`: a document's whole text, immutable and shared by the stored
// record and every snapshot made of it, so that a snapshot costs no copy of
// a large file per keystroke. Reads like a `const std::string`.
// Thread-safety: immutable; copies may be read and dropped on any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::documents {

// Holds a string behind a shared pointer to const, so copying the object copies a pointer and not
// the characters. Reads go through `str()`, which stands in a static empty string when there is no
// pointer, and the string-like members forward to it. Assigning new text builds a new buffer and
// repoints this object alone, so copies taken earlier keep the old content.
class SharedText {
public:
  static constexpr std::size_t npos = std::string::npos;

  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  // Needs a non-null, NUL-terminated pointer, as `std::string` does; the text ends at the first
  // NUL.
  SharedText(const char* text) : SharedText(std::string(text)) {}
  SharedText& operator=(std::string text) {
    text_ = std::make_shared<const std::string>(std::move(text));
    return *this;
  }

  // The reference lasts only while some owner keeps this buffer: assigning to or destroying the
  // last one invalidates it, along with views, iterators and `data()` pointers taken from it.
  const std::string& str() const { return text_ ? *text_ : kEmpty; }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  // The text as a shared string (one made for an empty text).
  std::shared_ptr<const std::string> shared() const {
    // Never returns null, so callers can dereference it directly. A default-constructed object
    // allocates a fresh empty string on each call and does not store it.
    return text_ ? text_ : std::make_shared<const std::string>();
  }

  std::size_t size() const { return str().size(); }
  std::size_t length() const { return str().size(); }
  bool empty() const { return str().empty(); }
  const char* data() const { return str().data(); }
  const char* c_str() const { return str().c_str(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  std::string::const_iterator cbegin() const { return str().cbegin(); }
  std::string::const_iterator cend() const { return str().cend(); }
  // Unchecked, like `std::string`: an index equal to the size reads as NUL, and a larger one is
  // undefined.
  char operator[](std::size_t at) const { return str()[at]; }
  // As with `std::string`, `front` and `back` need a non-empty text.
  char front() const { return str().front(); }
  char back() const { return str().back(); }

  template <class... A>
  std::size_t find(A&&... a) const { return str().find(std::forward<A>(a)...); }
  template <class... A>
  std::size_t rfind(A&&... a) const { return str().rfind(std::forward<A>(a)...); }
  template <class... A>
  std::size_t find_first_of(A&&... a) const { return str().find_first_of(std::forward<A>(a)...); }
  template <class... A>
  std::size_t find_last_of(A&&... a) const { return str().find_last_of(std::forward<A>(a)...); }
  template <class... A>
  std::size_t find_first_not_of(A&&... a) const { return str().find_first_not_of(std::forward<A>(a)...); }
  template <class... A>
  std::size_t find_last_not_of(A&&... a) const { return str().find_last_not_of(std::forward<A>(a)...); }
  // Returns a new string with its own copy of the characters; a start beyond the end throws
  // `std::out_of_range`.
  template <class... A>
  std::string substr(A&&... a) const { return str().substr(std::forward<A>(a)...); }
  template <class... A>
  int compare(A&&... a) const { return str().compare(std::forward<A>(a)...); }
  template <class A>
  bool starts_with(A&& a) const { return str().starts_with(std::forward<A>(a)); }
  template <class A>
  bool ends_with(A&& a) const { return str().ends_with(std::forward<A>(a)); }

  // Equality is by content, so a default-constructed object equals one made from "". The separate
  // overloads give each string type an exact match where the implicit conversions would compete.
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  // The right side ends at its first NUL, so a text containing a NUL never equals a C string.
  friend bool operator==(const SharedText& a, const char* b) { return std::string_view(a.str()) == b; }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

private:
  static inline const std::string kEmpty;

  std::shared_ptr<const std::string> text_;
};

} // namespace vandrel::documents
