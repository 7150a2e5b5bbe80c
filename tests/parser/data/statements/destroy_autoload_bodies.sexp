(source_file (sub DESTROY ()(block (expression_statement (number 1)))) (sub AUTOLOAD ()(block )) (sub CLONE_SKIP ()(block )) (expression_statement (identifier DESTROY)))
