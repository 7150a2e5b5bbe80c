(source_file (ERROR "expected \'{\', found \'if\' at position 17"))
