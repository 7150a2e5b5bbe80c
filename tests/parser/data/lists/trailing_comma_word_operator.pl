check($x),
  or die "failed";
my @r = (f($x),
 or g());
$align->{start},
  or $self->throw("start missing");
(f($x), g($y),
 and h());
