(source_file (expression_statement (call print ((heredoc_interpolated "A\\tB" "body")))) (expression_statement (call print ((number 1)))))
