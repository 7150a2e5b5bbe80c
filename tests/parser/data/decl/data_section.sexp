(source_file (expression_statement (call print ((readline DATA)))) (data_section __DATA__ "line one\nline two\n"))
