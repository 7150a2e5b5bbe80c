package Shape::Base;
use strict;
use warnings;
use Scalar::Util qw(blessed);
use Exporter 'import';
our @EXPORT_OK = qw(unit);
BEGIN { our $LOADED = 1 }
sub new { my ($class, %args) = @_; return bless {%args}, $class }
sub area { 0 }
sub describe { my $self = shift; return blessed($self) . ' of area ' . $self->area }
sub _id { 1 }
sub unit { 'cm' }
END { }
1;
