Foo::Bar::baz;
::foo;
Foo: :bar;
my $n = Foo:: ;
