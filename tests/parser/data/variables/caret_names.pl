# Caret variables: the hints hash and scalars, localized, read and assigned.
local %^H;
local $^H;
local $^W = 0;
local ($^W, $^H);
local $^H{feature_say} = 1;
$^H{feature_say} = 1;
my $say = $^H{feature_say};
my @hints = keys %^H;
my %copy = %^H;
%^H = ();
$^H |= 0x2;
local @^X;
