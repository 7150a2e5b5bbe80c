die sprintf MSG_FORMAT, $err;
warn sprintf MSG_FORMAT . "\n", $err;
die sprintf(MSG_FORMAT, $err), "\n";
my $m = join SEPARATOR, @parts;
printf STDERR MSG_FORMAT, $err;
croak sprintf ERR_BAD, $x if $x;
