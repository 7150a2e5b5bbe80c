my $t = <<~EOT;
    four
  two
	tab
      six
    EOT
print $t;
