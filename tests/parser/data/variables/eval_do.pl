# eval and do around a block or an expression.
eval { 1 };
my $ok = eval { f(); 1 } or die;
my $v = eval $code;
my $w = eval "1 + 2";
do "file.pl";
my $d = do { local $/; <$fh> };
eval;
return eval if $x;
