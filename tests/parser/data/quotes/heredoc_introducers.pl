print <<"EOF", <<'RAW', <<~IND, <<\ESC;
interpolated $x
EOF
raw $x
RAW
    indented
    IND
escaped
ESC
my $cmd = <<`CMD`;
ls
CMD
