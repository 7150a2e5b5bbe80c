(source_file (ERROR "expected \'}\', found end of input at position 26"))
