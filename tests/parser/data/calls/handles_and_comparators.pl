# Filehandles and comparator names perl reads from the word's place.
# perl -MO=Deparse,-p:
#   print(INIT "SET WRAP OFF\n");          a phase block's name as a handle
#   print($Global::err ` $cmd wait`);      a backtick command after a handle variable
#   ('STDOUT'->flush or die($!));          an indirect method call, then `or`
#   (open(INC, $inc) or kark(N_('%s: x'), $p));   `N_(...)` is kark's first argument
#   foreach $id (sort SortTypes keys(%$types))   a capitalised comparator name
#   (my(@keys) = (sort NumbersFirst TableKeys($table)));
sub kark { die @_ }
sub N_ { $_[0] }
print INIT "SET WRAP OFF\n";
print $Global::err ` $cmd wait` ;
flush STDOUT or die $!;
kark N_("%s: x"), $p unless open INC, $inc;
foreach $id (sort SortTypes keys %$types) { next }
my @keys = sort NumbersFirst TableKeys($table);
