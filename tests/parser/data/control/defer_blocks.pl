defer { }
{ defer { cleanup() } work(); }
