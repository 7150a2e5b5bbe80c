(source_file (ERROR "expected \',\', found \';\' at position 14"))
