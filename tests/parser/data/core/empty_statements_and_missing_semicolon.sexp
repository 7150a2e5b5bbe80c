(source_file (block ) (block ) (block ) (expression_statement (call print ((number 1)))))
