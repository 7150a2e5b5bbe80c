sub first {
    my $h = foo(1 + , { a => [1] }, (2));
    return $h;
}
sub second { 2 }
