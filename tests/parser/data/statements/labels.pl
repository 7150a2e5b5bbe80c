OUTER: for my $x (@a) { next OUTER; }
foo: bar();
{ LOOP: }
sub f { L: }
END: 1;
