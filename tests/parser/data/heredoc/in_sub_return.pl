sub f {
    return <<EOT . "tail";
body
EOT
}
f();
