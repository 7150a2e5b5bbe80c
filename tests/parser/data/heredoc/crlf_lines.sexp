(source_file (expression_statement (call print ((heredoc_interpolated "EOT" "line one\nline two")))) (expression_statement (call print ((number 1)))))
