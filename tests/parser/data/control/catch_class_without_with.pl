try { } catch My::Error { }
