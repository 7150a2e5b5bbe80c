(source_file (if (variable $ x) (block (expression_statement (call print ((heredoc_interpolated "EOT" "inside")))) (expression_statement (call print ((number 2)))))))
