defined $x or die;
time - $t0;
time + 1;
length < 3;
time / 2;
ref $r eq 'HASH' or die;
caller 0;
shift;
