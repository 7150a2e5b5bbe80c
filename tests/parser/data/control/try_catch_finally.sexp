(source_file (try (block )) (catch $e (block )) (finally (block )) (try (block )) (try (block )) (catch (block )) (catch $x (block )) (try (block )) (catch (block )) (try (block )) (catch (block )))
