package Zoo::Person;
use Moose;
use Types::Standard qw(ArrayRef Int Str);
with 'Zoo::Role::Greets';
has name => (is => 'rw', isa => Str);
has age => (is => 'ro', isa => Int, reader => 'get_age', writer => 'set_age', predicate => 'has_age', clearer => 'clear_age');
has tags => (is => 'ro', isa => ArrayRef);
has secret => (is => 'bare');
BEGIN { 1 }
before greet => sub { 1 };
sub describe { my $self = shift; return $self->name }
1;
