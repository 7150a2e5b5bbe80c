# Items of parenthesised declaration lists.
my ($p, undef, $q) = @_;
my ($r, ($s, $t)) = @_;
my ($u, ($v)) = @_;
my ($w, ()) = @_;
my ($one,) = @_;
