(source_file (expression_statement (call print ((string_interpolated "\"ok\"")))) (expression_statement (call print ((heredoc_interpolated "EOT" "no terminator here")))) (UNKNOWN_REST))
