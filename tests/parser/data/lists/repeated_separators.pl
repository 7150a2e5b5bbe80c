my $r = [ $x ,=> $y ];
my $o = CORE::bless [], 'X';
my $ok = int ! ! $_[1];
sub ArrayRef; sub Str;
my $t = ArrayRef[Str];
