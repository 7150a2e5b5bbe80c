package Text::Widget;

use strict;
use warnings;

our $VERSION = '1.04';

=encoding utf8

=head1 NAME

Text::Widget - render small text widgets with B<style>

=head1 VERSION

version 1.04

=head1 SYNOPSIS

    use Text::Widget;

    my $w = Text::Widget->new( width => 40 );
    print $w->render("Hello, world");

=head1 DESCRIPTION

C<Text::Widget> draws boxed text for terminal programs. It knows about
wide characters (E<eacute>, E<0x263A>) and L<Text::Wrap> style wrapping.

Everything after the first paragraph is left for the full manual page,
including this sentence.

=for comment
This paragraph is for maintainers only and never shown.

=head1 METHODS

Methods are documented below; this head1 body is not kept.

=head2 new

    my $w = Text::Widget->new(%options);

Creates a widget. Options:

=over 4

=item C<width>

The width in columns, default I<80>.

=item C<< border => $style >>

One of C<single>, C<double> or C<none>.

=back

=cut

sub new {
    my ( $class, %args ) = @_;
    return bless { width => 80, %args }, $class;
}

=head2 render( $text )

Returns the boxed text. See L</new> and L<perlfunc/sprintf>.

=begin html

<p>Rendered <em>nicely</em> on the web.</p>

=end html

=head3 Return value

A string with C<E<lt>> and C<E<gt>> escaped.

=cut

sub render { ... }

=head1 ARGUMENTS

=over

=item * C<$text> - the text to box

=back

=head1 RETURN VALUES

A list of lines, or S<an empty list> on error.

=head1 EXAMPLES

  my @lines = Text::Widget->new->render('x');

=head1 SEE ALSO

L<Text::Wrap>, L<the Unicode FAQ|https://www.unicode.org/faq/>, L<perlpod>

=head1 AUTHOR

A. N. Author E<lt>author@example.orgE<gt>

=head1 LICENSE

This library is free software; you can redistribute it and/or modify
it under the same terms as Perl itself.

=cut

1;

__END__

=head2 Internals

Private helpers live in L<Text::Widget::Util>.
