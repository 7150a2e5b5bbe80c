(source_file (expression_statement (call print ((heredoc_interpolated "EOT" "body")))) (expression_statement (call print ((number 1)))) (expression_statement (call print ((number 2)))))
