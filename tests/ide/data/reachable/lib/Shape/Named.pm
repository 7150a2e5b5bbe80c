package Shape::Named;
use strict;
use warnings;
sub name { $_[0]{name} }
sub set_name { $_[0]{name} = $_[1] }
1;
