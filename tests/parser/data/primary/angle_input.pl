while (<STDIN>) { print <$fh>; }
my @files = <*.txt>;
my @dirs = <dir/x>;
my $line = <FH2>;
my $glob = <foo>;
my $x = <a.b>;
my $stdin = <>;
my $double = <<>>;
