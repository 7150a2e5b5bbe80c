(source_file (ERROR "expected identifier after ::, found class body at position 11"))
