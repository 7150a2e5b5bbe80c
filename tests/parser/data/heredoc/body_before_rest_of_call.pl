ok(<<EOT,
body line
EOT
    "name");
print "after";
