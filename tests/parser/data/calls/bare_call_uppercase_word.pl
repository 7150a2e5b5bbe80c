foo Bar $x;
