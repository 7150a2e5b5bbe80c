my $v = $obj->;
foo();
