(source_file (format STDOUT "\n@<<<<<< @>>>>>\n$name,  $value\n") (format  "\nplain text\n") (expression_statement (call print ((string_interpolated "\"done\"")))))
