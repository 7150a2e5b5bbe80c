has class => (is => 'rw');
has method => 'GET';
has format => sub { 1 };
has default => (is => 'ro');
has listen => (is => 'ro');
has log => sub { 1 };
has not => (is => 'rw');
around select => sub { 1 };
register_resolver getpwnam => sub { 1 };
