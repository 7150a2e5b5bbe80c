else { g() }
else;
