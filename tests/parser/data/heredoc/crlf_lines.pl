print <<EOT;
line one
line two
EOT
print 1;
