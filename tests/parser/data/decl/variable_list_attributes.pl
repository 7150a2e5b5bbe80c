my ($p, $q) :shared = (1, 2);
our ($x, $y) : shared;
