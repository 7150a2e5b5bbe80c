$obj->$$name(@a);
$self->$1(@a);
my $x = $_[0]->not // [];
my $y = $obj->if || $obj->and;
