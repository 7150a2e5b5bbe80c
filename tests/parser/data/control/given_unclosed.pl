given ($x) { when (1) { }
