format STDOUT =
@<<<<<< @>>>>>
$name,  $value
.
format =
plain text
.
print "done";
