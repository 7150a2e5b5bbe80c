-e $file;
-e;
-d && print "dir";
if (-f $path) { 1 }
print "yes" if -r _;
-z $file;
my @f = grep { -s } @files;
%opts = (-x => 1, -and => 2, -verbose => 3);
