sub try { my ($code, $errors) = @_; $code->() }
my @errors;
try(sub { 1 }, \@errors);
if (try(sub { 1 }, \@errors) != 0) { print "ok\n" }
