// The 10,000-line Perl modules the benchmarks open, parse and index.
#pragma once

#include <string>

namespace vandrel::bench {

// 2,000 small methods, the last of which ends in a syntax error (the memory
// benchmarks).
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

// Subroutines with loops, strings and comments, valid throughout (the
// change path and the diagnostics provider).
inline std::string ten_thousand_line_module() {
  std::string text = "package Bench::Module;\nuse strict;\nuse warnings;\n\n";
  int lines = 4;
  for (int n = 0; lines < 10000; ++n) {
    const std::string i = std::to_string(n);
    text += "# Accumulates the items of set " + i + ".\n"
            "sub name_" + i + " {\n"
            "    my ($self, %args) = @_;\n"
            "    my $value = $args{key_" + i + "} // 'default " + i + "';\n"
            "    for my $item (@{ $self->{items} }) {\n"
            "        next unless defined $item;\n"
            "        $value .= sprintf(\"%s-%d\\n\", $item, " + i + ");\n"
            "    }\n"
            "    return $value;\n"
            "}\n\n";
    lines += 11;
  }
  return text + "1;\n";
}

} // namespace vandrel::bench
