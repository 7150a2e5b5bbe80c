if ($x) {
    print <<EOT;
inside
EOT
    print 2;
}
