print <<'RAW', <<"COOKED";
raw $x
RAW
cooked $y
COOKED
