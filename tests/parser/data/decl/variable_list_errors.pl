my ($a $b);
my ($c, $d) += 1;
print "after";
