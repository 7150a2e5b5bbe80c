package Zoo::Pet;
use Moo;
has owner => (is => 'rwp');
has nick => (is => 'lazy');
sub _build_nick { 'rex' }
1;
