try { } catch with { }
