// The `->` call under a cursor, and its receiver's class through the ladder.
#include "ide/receivers/method_call.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::receivers {
namespace {

// Finds the method call at a byte offset in raw Perl text, then works out the class of its
// receiver. The lookup yields the method and receiver as written, and the resolver takes that call
// together with the whole text and the enclosing package. A second lookup starts from an opening
// parenthesis instead of a cursor on the name.
TEST(MethodCallAt, NamesTheCallUnderTheCursor) {
  struct Case {
    const char* text;
    const char* cursor_at; // the cursor sits one byte into this text
    const char* method;    // "" when no call
    const char* receiver;
  };
  // A receiver that is itself an expression, such as `foo()`, leaves the receiver empty but still
  // counts as a call. A method held in a variable does not, nor does a cursor on the receiver.
  const Case cases[] = {
      {"$dog->speak(2);", "speak", "speak", "$dog"},
      {"$dog -> speak;", "speak", "speak", "$dog"},
      {"Zoo::Dog->new(name => 1);", "new", "new", "Zoo::Dog"},
      {"$class->SUPER::new(@_);", "new", "SUPER::new", "$class"},
      {"shift->name;", "name", "name", "shift"},
      {"foo()->bar;", "bar", "bar", ""},
      {"$h->{x}->bar;", "bar", "bar", ""},
      {"speak(1);", "speak", "", ""},
      {"$obj->$method;", "method", "", ""},
      {"$dog->speak;", "dog", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    const auto call = method_call_at(text, text.find(c.cursor_at) + 1);
    if (std::string_view(c.method).empty()) {
      EXPECT_FALSE(call);
      continue;
    }
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, c.method);
    EXPECT_EQ(call->receiver, c.receiver);
  }
  const std::string_view paren = "print $dog->fetch('ball', 10);";
  const auto call = method_call_before_paren(paren, paren.find('('));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->bare_method(), "fetch");
  // `bare_method` drops the `SUPER::` that `method` keeps. Offset 13 is the final `w`.
  EXPECT_EQ(method_call_at("$x->SUPER::new", 13)->bare_method(), "new");
  EXPECT_FALSE(method_call_at("", 0));
  EXPECT_FALSE(method_call_at("$a->b", 99));
}

TEST(MethodCallAt, ReceiverClassThroughTheLadder) {
  const std::string text = "package Zoo::Dog;\nsub m {\n  my ($self) = @_;\n  my $pet = Zoo::Animal->new;\n"
                           "  my $copy = $pet;\n  $copy->name;\n  $self->speak;\n  shift->x;\n  $other->y;\n}\n";
  // Searches for the first occurrence, so each word carries its `;` to hit the intended call. For
  // `x;` the cursor lands just after the name, which still counts as on it.
  const auto class_at = [&](std::string_view word) {
    const auto call = method_call_at(text, text.find(word) + 1);
    if (!call) return std::string("no call");
    const auto r = resolve_call_receiver(*call, text, "Zoo::Dog", nullptr);
    return r.outcome == ReceiverResolution::Outcome::Resolved ? r.package : std::string("unresolved");
  };
  // Two steps back: `$copy` was assigned from `$pet`, and `$pet` from `Zoo::Animal->new`.
  EXPECT_EQ(class_at("name;"), "Zoo::Animal");
  EXPECT_EQ(class_at("speak;"), "Zoo::Dog");
  EXPECT_EQ(class_at("x;"), "Zoo::Dog");
  EXPECT_EQ(class_at("y;"), "unresolved");
}

} // namespace
} // namespace vandrel::ide::receivers
