print <<EOT;
EOT
print 1;
