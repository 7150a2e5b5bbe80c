(source_file (expression_statement (call print ((heredoc "RAW" "raw $x") (heredoc_interpolated "COOKED" "cooked $y")))))
