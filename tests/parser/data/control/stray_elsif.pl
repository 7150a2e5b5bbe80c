elsif ($x) { } else { }
