# `&` calls and code dereferences.
&foo; &foo(1, 2); &Foo::bar();
&$code; &$code(1); &{$c}(1); &{ $h{cb} }();
\&foo; defined &foo;
