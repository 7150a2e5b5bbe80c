foreach (@list) { } continue { }
