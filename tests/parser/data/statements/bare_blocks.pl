{ 1 }->foo;
{ } if ($x) { }
{ my $y = 1; }
