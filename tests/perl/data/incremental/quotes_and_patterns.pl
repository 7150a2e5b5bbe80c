package Fixture::Quotes;
use strict;
use warnings;

# Patterns, substitutions and transliterations in every delimiter style.
sub clean {
    my ($s) = @_;
    $s =~ s{^\s+}{};
    $s =~ s/\s+$//;
    $s =~ tr/a-z/A-Z/;
    $s =~ y/_/-/;
    (my $copy = $s) =~ s!/!_!g;
    my @parts = split /,\s*/, $s;
    my $n = () = $s =~ m{(\w+)}g;
    return wantarray ? @parts : $n / 2;
}

sub keys_of {
    my %h = @_;
    my @k = map { y/_/-/; lc } keys %h;
    my @g = grep { s/^x//; 1 } @k;
    @h{map { s/-/_/gr } @k} = values %h;
    return sort { $a cmp $b } @g;
}

my $re = qr/(?<name>\w+)\s*=\s*"([^"]*)"/x;
my $last = $#+ > 0 ? $+[1] - $-[1] : $#-;
my $msg = "value: ${\ scalar(@ARGV)} and @{[ 1 + 2 ]}";
my $path = $ENV{HOME} . '/x' if $ENV{HOME} ne'';
my $q = q{a {nested} b} . qq(x(y)z) . qw\a b\[0];
my $ok = $msg =~ /value/ ? 'yes' : 'no';
print STDERR "done\n" if $ok eq 'yes' and not $ENV{QUIET};
1;
