my $now = localtime time;
my $then = gmtime time - 3600;
my @t = localtime $stamp;
my $s = localtime;
my $late = localtime > 5;
my $n = caller 1;
my $m = time % 60;
shift @ARGV;
