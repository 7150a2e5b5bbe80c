print "ok";
print <<EOT;
no terminator here
