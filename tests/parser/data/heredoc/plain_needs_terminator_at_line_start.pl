my $t = <<EOT;
  keeps indentation
  EOT
EOT
print $t;
