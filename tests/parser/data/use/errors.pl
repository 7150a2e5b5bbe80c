no 5.010;
use ;
use strict;
