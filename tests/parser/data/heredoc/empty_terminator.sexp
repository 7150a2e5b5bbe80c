(source_file (expression_statement (call print ((heredoc_interpolated "" "until the empty line")))) (expression_statement (call print ((number 1)))))
