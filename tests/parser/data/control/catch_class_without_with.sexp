(source_file (try (block )) (catch (block )))
