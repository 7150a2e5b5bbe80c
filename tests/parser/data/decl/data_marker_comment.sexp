(source_file (expression_statement (number 1)) (data_section __DATA__ "not code: <<>> here\n"))
