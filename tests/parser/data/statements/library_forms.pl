our $_bad ++;
sub confess { CGI::Carp::die Carp::longmess @_; }
*{$callpkg."::".$1} = \$$1;
import Log::Trace unless ($x);
my $tag = ${ref($self) . "::YamlTag"} || 'perl/' . ref($self);
my $v = ${name} . ${a::b};
import Log::Trace print => {Match => $_, Deep => 1};
