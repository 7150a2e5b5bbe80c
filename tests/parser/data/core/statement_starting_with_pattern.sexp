(source_file (expression_statement (binary_and (regex "/foo/" None "") (call print ()))))
