(source_file (my_declaration (variable $ t)(heredoc_interpolated "EOT" "  keeps indentation\n  EOT")) (expression_statement (call print ((variable $ t)))))
