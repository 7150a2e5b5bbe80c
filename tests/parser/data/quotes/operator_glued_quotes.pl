if ($k eq'x') { 1 }
print 'a' if $k ne'y';
s/".*?"/"<S>"/g;
my @w = qw\a b\;
