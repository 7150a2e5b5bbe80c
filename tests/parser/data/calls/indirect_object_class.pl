Construct Some::Widget 'Name';
Construct Tk::Widget qw(Adjuster);
my $fh = new_tmpfile IO::File;
my $d = supported Some::Decoder 'UTF-8';
croak new Some::Error(CODE, 'x');
import Encode if $ok;
