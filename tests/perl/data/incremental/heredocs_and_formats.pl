package Fixture::Docs;
use strict;

my $text = <<"EOT" . <<'RAW';
Hello ${\ join ', ', @ARGV }
EOT
raw $text stays
RAW

my $indented = <<~EOT;
    indented body
      keeps relative indent
    EOT

sub report {
    my ($name, $value) = @_;
    format STDOUT =
@<<<<<<<<<< @>>>>>
$name,      $value
.
    write;
}

=head1 NAME

Fixture::Docs - heredocs, formats and POD

=cut

sub after_pod { return <<EOT =~ s/^\s+//gmr }
    trimmed
EOT

print report('a', 1), after_pod();
1;
__DATA__
line one / not code
s{ also not code
