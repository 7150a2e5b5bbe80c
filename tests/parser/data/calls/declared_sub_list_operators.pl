# A mixed-case sub the file declares, called with a string and no
# parentheses; a list operator whose argument is `sort LIST`.
# perl -MO=Deparse,-p: Warn("Ignoring request\n"); Warn('x', 'y');
#   my(@v) = uniq(sort(@units));
sub Warn { print @_ }
sub uniq { @_ }
Warn "Ignoring request\n";
Warn 'x', 'y';
my @v = uniq sort @units;
