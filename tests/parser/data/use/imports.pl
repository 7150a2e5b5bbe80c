use POSIX qw(floor ceil);
use List::Util qw/sum max/;
use Foo qw(a # first
           b);
use constant PI => 3.14159;
use constant { A => 1, B => 2 };
use parent -norequire, 'Base';
use lib 'lib';
use Foo ();
use Test::More tests => 3;
use if $^O eq 'MSWin32', 'Win32::API';
use Foo::Bar 1.23 qw(x);
BEGIN { use Carp qw(croak) }
