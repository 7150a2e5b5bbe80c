// The dense Perl module the memory benchmarks open and index: 10,000 lines of
// 2,000 small methods, the last of which ends in a syntax error.
#pragma once

#include <string>

namespace vandrel::bench {

inline std::string module_with_error() {
  std::string text = "package Bench::Server;\nuse strict;\n";
  int lines = 2;
  for (int n = 0; lines < 9990; ++n) {
    const std::string i = std::to_string(n);
    text += "sub method_" + i + " {\n    my ($self, @rest) = @_;\n    my %seen = map { $_ => " + i +
            " } @rest;\n    return [ sort keys %seen ];\n}\n";
    lines += 5;
  }
  return text + "sub broken {\n    my $x = ;\n}\n1;\n";
}

} // namespace vandrel::bench
