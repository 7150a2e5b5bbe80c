# A pattern that starts with "=" where a statement starts, and "<<" before a
# spaced word, which is a shift (perl takes no bare heredoc label apart from
# "<<"). perl -MO=Deparse,-p:
#   (/=/ and (push(@values, $_), (next)));
#   (my $size = (1 << Get16u((\$buff), 30)));
for (@x) {
    if ($a) { next; }
    /=/ and push(@values, $_), next;
}
my $size = 1 << Get16u(\$buff, 0x1e);
my $mini = 1 << Get16u(\$buff, 0x20);
