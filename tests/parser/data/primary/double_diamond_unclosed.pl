my $x = <<;
