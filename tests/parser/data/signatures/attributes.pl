sub lv :lvalue { $x }
sub proto($) :prototype($) { }
sub both :lvalue :method { }
sub after :lvalue ($x) { }
my $s :shared = 1;
my $bad = sub : ;
