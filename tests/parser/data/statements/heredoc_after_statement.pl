print <<EOT; print 1;
body
EOT
print 2;
