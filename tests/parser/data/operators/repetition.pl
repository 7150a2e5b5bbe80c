$s x 3;
@a x $n;
$s x3;
my @row = ('-') x 10;
my $line = '=' x length $title;
$s x= 2;
