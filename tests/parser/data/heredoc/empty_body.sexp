(source_file (expression_statement (call print ((heredoc_interpolated "EOT" "")))) (expression_statement (call print ((number 1)))))
