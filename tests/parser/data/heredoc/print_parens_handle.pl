open(CONFIG, '>', '/dev/null') || die;
print(CONFIG <<END_OF_CONFIG);
ignore = ^#
copy = \\.png\$
END_OF_CONFIG
printf(STDERR <<EOT, 1);
%d
EOT
my $x = 1;
print(($x << 2), "\n");
