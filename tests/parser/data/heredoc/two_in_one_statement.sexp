(source_file (expression_statement (call print ((heredoc_interpolated "A" "a") (heredoc_interpolated "B" "b")))) (expression_statement (call print ((string_interpolated "\"after\"")))))
