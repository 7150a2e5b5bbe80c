package Fixture::Sugar;
use Moose;
use constant CODE => 42;
extends 'Fixture::Base';
with qw(Fixture::Role::A Fixture::Role::B);

has class   => (is => 'rw');
has method  => (is => 'ro', default => 'GET');
has format  => (is => 'ro', default => sub { 'text' });
has default => (is => 'ro');
around select => sub { my $orig = shift; $orig->(@_) };

sub build {
    my $self = shift;
    my $d = supported Fixture::Decoder 'UTF-8';
    my $fh = new_tmpfile IO::File;
    croak new Fixture::Error(CODE, 'x') unless $d;
    $self->$1(@_) if $self->name =~ /^(\w+)$/;
    my $m = 'run';
    $self->$m(1, 2) or return;
    my @l = (0 .. $#+, [ $d ,=> $fh ]);
    field: for my $f (@l) { next field unless $f; last field }
    return CORE::bless [], ref $self;
}

sub else { 1 }

open my $out, '>', '/dev/null'
  or die "cannot open: $!";
print $out my $line = "x\n";
print {$out} "a", "b";
import Encode if $ENV{ENC};
__PACKAGE__->meta->make_immutable;
1;
