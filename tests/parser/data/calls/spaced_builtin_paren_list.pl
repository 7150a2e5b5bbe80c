tie (%h, 'DB_File', $file, O_RDWR|O_CREAT, 0644, $DB_HASH) || die "tie: $!";
my $nh = tie ( @nodes, 'DB_File', $idx, O_RDWR|O_CREAT, 0644, $DB_RECNO) ||
    $self->throw("Cannot open: $!");
my $t = tie(%seen, 'Tie::IxHash') or die;
push (@a, 1) || die;
my $j = join ("", @a) . "x";
