given ($x) { when (1) { } when ([2, 3]) { } default { } f(); }
default { }
