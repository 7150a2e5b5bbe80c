(source_file (use Filter::Simple (risk:filter)) (use Filter::Simple 0.91 (risk:filter)) (use Filter::Util::Call (risk:filter)) (use Filter::Crypto))
