package Fixture::Minified;use strict;my $a=1;my $b=2;my @c=(1,2,3);my %d=(k=>1);sub f{my($x)=@_;return $x*2}sub g{return f(1)+f(2)}
my $s="a;b";my $t=q{c;d};my $r=qr/e;f/;$a=~s/x/y/g;print <<'E', $a;my $u=3;my $v=4;
body; my $w=5;
E
if($a){$b=1}else{$b=2}for my $i(1..3){$a+=$i}$c[0]=$d{k};my $z=$a/2;my $y=$a?1:0;{local $_=1;}
print "x";__PACKAGE__->can("f");my $end=__LINE__;my $q=[1,{a=>2}];$q->[1]{a}++;@c=map{$_*2}@c;
my $h=<<~T;my $j=6;
  text
  T
my $k=f(3);1;
