sub GET; sub subtype; sub as; sub Str; sub _Filename;
my $r = $ua->request(GET "http://x/");
subtype _Filename, as Str;
open my $fh, '<', $f
  or die "no $f";
print "x"
  and exit;
