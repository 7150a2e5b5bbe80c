printf(TMPFILE
  "%d\n", 1);
my $r = printf(FH "x");
print(STDERR "a") or die;
print $prompt,," [",$def,"]\n";
my $n, $where;
my @a = (1,,2);
printf(TMPFILE $fmt,
  , $n
  , f($x));
