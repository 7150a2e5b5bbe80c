package Shape::Util;
use strict;
use warnings;
sub helper { 1 }
1;
