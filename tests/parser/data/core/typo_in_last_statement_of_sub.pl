sub first {
    my $x = shift;
    return $x ?
}

sub second { 2 }
sub third { 3 }
