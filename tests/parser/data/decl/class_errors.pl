class Foo:: { }
