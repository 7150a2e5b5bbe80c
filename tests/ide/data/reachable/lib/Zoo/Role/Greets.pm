package Zoo::Role::Greets;
use Moose::Role;
requires 'name';
has greeting => (is => 'ro', predicate => 'has_greeting');
sub greet { my $self = shift; return $self->greeting . ', ' . $self->name }
1;
