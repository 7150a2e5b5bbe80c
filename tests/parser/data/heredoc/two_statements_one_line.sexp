(source_file (expression_statement (call print ((heredoc_interpolated "A" "first")))) (expression_statement (call print ((heredoc_interpolated "B" "second")))))
