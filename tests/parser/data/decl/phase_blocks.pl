BEGIN { $| = 1 }
END { cleanup() }
INIT { }
CHECK { }
UNITCHECK { }
END;
1;
