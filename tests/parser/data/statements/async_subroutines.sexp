(source_file (sub f :async ()(block )) (sub g :async ()(block )))
