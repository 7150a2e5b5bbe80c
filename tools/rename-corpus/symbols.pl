#!/usr/bin/perl
# The rename corpus's view of a file, from PPI (a Perl parser of its own, so
# the symbols to rename are not chosen by the server under test). Reads file
# paths on stdin, prints one JSON line per file:
#   lexicals  every variable a `my`/`state` declares (the declaring token)
#   subs      every named sub with a body (the name's token)
#   package   every variable an `our` declares, and the first qualified use
#             (`$Foo::x`) of each variable of a package the file declares
#   words     per name, how many tokens in code name it other than its own
#             declarations (a forward `sub name;` too): barewords and calls, `->name`, `&name`, `\&name`,
#             `*name`, `Foo::name` (hash keys, `name =>` and `-name`, the string
#             "-name" where the file declares no sub of the name, left out)
#   strings   per name, how many strings and quoted words in code are that
#             name (`'x'`, `"Foo::x"`, `qw(x)`; hash keys left out)
# Positions: 0-based line, 0-based byte column of the token's first byte.
use strict;
use warnings;
use PPI;
use JSON::PP;
use Scalar::Util qw(refaddr);

# Names perl gives a meaning of its own: renaming them changes the program
# in ways no text comparison shows.
my %magic = map { $_ => 1 } qw(ISA EXPORT EXPORT_OK EXPORT_TAGS EXPORT_FAIL VERSION AUTOLOAD DESTROY
  a b ARGV ENV INC SIG STDIN STDOUT STDERR DATA _ 0);
my $json = JSON::PP->new->canonical;
# perl's keywords: as a bare word they are never a call of a sub of the name.
my %keyword = map { $_ => 1 } qw(next last redo return if elsif else unless while until for foreach do eval
  my our local state sub package use no require and or not xor cmp eq ne lt gt le ge x);

sub at {
  my ($token) = @_;
  my $loc = $token->location;
  return ($loc->[0] - 1, $loc->[1] - 1);
}

sub variable {
  my ($symbol) = @_;
  return undef if $symbol->isa('PPI::Token::Magic');
  my $name = $symbol->content;
  return undef unless $name =~ /\A[\$\@%]\w+\z/;
  (my $bare = $name) =~ s/\A.//;
  return undef if $magic{$bare};
  my ($line, $column) = at($symbol);
  return {name => $name, line => $line, column => $column + 1};
}

$| = 1;
while (my $file = <STDIN>) {
  chomp $file;
  my %out = (file => $file, lexicals => [], subs => [], package => [], words => {}, strings => {});
  my $doc = eval { local $SIG{__WARN__} = sub {}; PPI::Document->new($file, readonly => 1) };
  unless ($doc) { $out{error} = 1; print $json->encode(\%out), "\n"; next }
  $doc->index_locations;
  my %declared_name;    # refaddr of a sub's name token
  my %declared_sub;     # names of the subs with a body the file declares
  my %packages;
  for my $p (@{$doc->find('PPI::Statement::Package') || []}) { $packages{$p->namespace} = 1 }
  for my $word (@{$doc->find('PPI::Token::Word') || []}) {
    my $c = $word->content;
    next unless $c eq 'my' || $c eq 'state' || $c eq 'our';
    my $next = $word->snext_sibling;
    $next = $next->snext_sibling if $next && $next->isa('PPI::Token::Word');    # my Foo $x
    next unless $next;
    my @symbols = $next->isa('PPI::Token::Symbol') ? ($next)
                : $next->isa('PPI::Structure::List') ? @{$next->find('PPI::Token::Symbol') || []} : ();
    for my $s (@symbols) {
      my $v = variable($s) or next;
      push @{$c eq 'our' ? $out{package} : $out{lexicals}}, $v;
    }
  }
  my %seen_qualified;
  for my $s (@{$doc->find('PPI::Token::Symbol') || []}) {
    next if $s->isa('PPI::Token::Magic');
    my $name = $s->symbol;
    next unless $name =~ /\A([\$\@%])((?:\w+::)+)(\w+)\z/;
    my ($sigil, $package, $bare) = ($1, $2, $3);
    $package =~ s/::\z//;
    next unless $packages{$package} && !$magic{$bare};
    next if $seen_qualified{$name}++;
    my ($line, $column) = at($s);
    # The cursor on the name after the package: `$Foo::x` at `x`.
    my $offset = index($s->content, "::$bare");
    next if $offset < 0;
    push @{$out{package}}, {name => $name, line => $line, column => $column + $offset + 2};
  }
  for my $sub (@{$doc->find('PPI::Statement::Sub') || []}) {
    next if $sub->isa('PPI::Statement::Scheduled');
    my ($sub_word, $name_token) = grep { $_->isa('PPI::Token::Word') } $sub->schildren;
    next unless $name_token && $sub_word->content eq 'sub';
    # A forward declaration (`sub Tags;`) names the sub without calling it.
    $declared_name{refaddr $name_token} = 1;
    next if $sub->forward || !$sub->block;
    my $name = $name_token->content;
    my ($bare) = $name =~ /(\w+)\z/ or next;
    $declared_sub{$bare} = 1;
    my ($line, $column) = at($name_token);
    push @{$out{subs}}, {name => $bare, line => $line, column => $column + length($name) - length($bare)};
  }
  for my $word (@{$doc->find('PPI::Token::Word') || []}) {
    next if $declared_name{refaddr $word};
    my $c = $word->content;
    next if $c =~ /\ASUPER::/;    # the parent's method, not this one
    # `-cursor` (PPI's one word) is the string "-cursor" unless a sub of the
    # name is declared before it in its package (Tk's `cget(-cursor)`):
    # counted as code only where this file declares such a sub.
    next if $c =~ /\A-(\w+)\z/ && !$declared_sub{$1};
    my ($bare) = $c =~ /(\w+)\z/ or next;
    my $before = $word->sprevious_sibling;
    next if $keyword{$c} && !($before && $before->isa('PPI::Token::Operator') && $before->content eq '->');
    my $after = $word->snext_sibling;
    next if $after && $after->isa('PPI::Token::Operator') && $after->content eq '=>';
    my $parent = $word->parent;
    next if $parent && $parent->isa('PPI::Statement::Expression') && $parent->parent
      && $parent->parent->isa('PPI::Structure::Subscript') && $parent->schildren == 1;
    my $statement = $word->statement;
    next if $statement && ($statement->isa('PPI::Statement::Package')
      || ($statement->isa('PPI::Statement::Include') && $statement->schild(1) && refaddr($statement->schild(1)) == refaddr($word)));
    $out{words}{$bare}++;
  }
  for my $s (@{$doc->find('PPI::Token::Symbol') || []}) {
    next unless $s->content =~ /\A[&*](?:\w+::)*(\w+)\z/;
    $out{words}{$1}++;
  }
  # Strings and quoted words that are a sub's name (`can('x')`, `->$m` with
  # `$m = 'x'`, `use overload '""' => 'x'`, `qw(x)`), hash keys left out.
  for my $q (@{$doc->find('PPI::Token::Quote') || []}) {
    my $after = $q->snext_sibling;
    next if $after && $after->isa('PPI::Token::Operator') && $after->content eq '=>';
    my $parent = $q->parent;
    next if $parent && $parent->isa('PPI::Statement::Expression') && $parent->parent
      && $parent->parent->isa('PPI::Structure::Subscript') && $parent->schildren == 1;
    next unless $q->string =~ /\A&?(?:\w+(?:::|'))*(\w+)\z/;
    $out{strings}{$1}++;
  }
  for my $q (@{$doc->find('PPI::Token::QuoteLike::Words') || []}) {
    for my $w ($q->literal) {
      $out{strings}{$1}++ if $w =~ /\A&?(?:\w+::)*(\w+)\z/;
    }
  }
  print $json->encode(\%out), "\n";
}
