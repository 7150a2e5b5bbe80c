# One fault inside a branch stays there: the "}" of the subscript the failed
# statement opened closes that subscript, so the branch, its `else` and the
# sub around it end where they end in the text.
sub g {
    if ($x) {
        my $r = $h{1 2};
    } else {
        2;
    }
}
sub f {
    if ($x) {
        $y = foo(1 2);
    } elsif ($z) {
        1;
    }
    return 2;
}
