# A hash missing its closing brace before a statement end.
my $h = { a => 1;
my $g = { a => 1, b => 2 $x };
ok();
