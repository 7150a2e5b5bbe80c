(source_file (ERROR "expected \'{\', found identifier at position 14"))
