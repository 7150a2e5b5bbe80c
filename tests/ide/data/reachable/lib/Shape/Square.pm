package Shape::Square;
use strict;
use warnings;
require Shape::Base;
our @ISA = ('Shape::Base');
sub side { $_[0]{side} }
1;
