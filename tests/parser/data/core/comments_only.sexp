(source_file )
