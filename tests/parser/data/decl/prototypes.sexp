(source_file (sub f ((prototype)) (block )) (sub g ((prototype)) (block )) (sub h ((prototype)) (block )))
