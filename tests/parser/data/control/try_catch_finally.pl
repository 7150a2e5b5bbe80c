try { } catch ($e) { } finally { }
try { }
try { } catch { } catch ($x) { }
try { } catch My::Error with { }
try { } catch () { }
