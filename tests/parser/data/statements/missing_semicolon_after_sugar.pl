extends 'Base'
with qw(Role::A);
has class => (is => 'rw')
has method => 'GET';
my $d = supported Some::Decoder 'UTF-8'
print 1;
