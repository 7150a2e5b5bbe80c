sub with_proto($$) { return $_[0] + $_[1] }
sub with_signature($x, $y) { $x }
sub empty_proto() { 1 }
sub forward;
sub ::main_init { }
sub :: { }
sub if { }
sub f :lvalue { $x }
my sub inner { }
sub { print "hi" }->();
sub { 1 }, 2;
