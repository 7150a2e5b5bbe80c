package Shape::Circle;
use strict;
use warnings;
use parent 'Shape::Base', 'Shape::Named';
use List::Util qw(max);
sub area { my $self = shift; return 3.14159 * $self->radius**2 }
sub radius { my $self = shift; my $kept = $self->{r}; return max($kept, 0) }
1;
