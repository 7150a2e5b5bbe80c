(source_file (if (variable $ x) (block )) (else (block )))
