(source_file (package Foo) (package Foo::Bar 1.02) (package Baz v1.2.3 (block (sub new ()(block )))) (package Trailing::))
