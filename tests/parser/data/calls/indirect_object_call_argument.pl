my $g = add $group make_job sub { 1 };
my $h = add $group make_job 'name', 2;
add $group make_job sub { 1 };
my $r = push_on $queue wrap_task \&run, $arg;
