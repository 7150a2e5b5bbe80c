# A "<<" glued to the term before it shifts: perl reads a heredoc only where
# a term is expected. After a printing call's filehandle a term is expected.
# perl -MO=Deparse,-p:
#   (my $n = ($x << 'E'));
#   (my $m = (1 << 'E'));
#   (my $k = (f() << 'E'));
#   print(STDERR "x\n");
my $n = $x<<E;
my $m = 1<<E;
my $k = f()<<E;
print STDERR<<E;
x
E
