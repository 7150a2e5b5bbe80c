package Foo;
package Foo::Bar 1.02;
package Baz v1.2.3 {
    sub new { }
}
package Trailing::;
