if $a { }
