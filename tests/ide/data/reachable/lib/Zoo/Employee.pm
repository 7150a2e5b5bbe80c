package Zoo::Employee;
use Moose;
extends 'Zoo::Person';
has salary => (is => 'rw', writer => 'set_salary');
sub pay { 1 }
1;
