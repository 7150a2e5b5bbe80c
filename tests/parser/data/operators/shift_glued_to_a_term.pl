# A "<<" glued to the term before it shifts: perl reads a heredoc only where
# a term is expected, and a word it knows as no sub is a term. After a
# printing call's filehandle a term is expected. perl -MO=Deparse,-p:
#   (my $n = ($x << 'E'));
#   (my $m = (1 << 'E'));
#   (my $k = (f() << 'E'));
#   ('c' << 'E');
#   print(STDERR "x\n");
my $n = $x<<E;
my $m = 1<<E;
my $k = f()<<E;
c<<E;
print STDERR<<E;
x
E
