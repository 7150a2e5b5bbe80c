my %h = (if => 1, eval => 2, my => 3, return => 4, next => 5, local => 6);
my %g = (sub => 1, do => 2, package => 3);
$h{eval};
my $e = { try => 1 };
