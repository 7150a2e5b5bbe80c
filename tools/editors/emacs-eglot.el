;;; The README's Emacs configuration (Emacs 28 with elpa-eglot, or Emacs 29),
;;; as the scripts load it.
(require 'eglot)
(add-to-list 'eglot-server-programs '((perl-mode cperl-mode) "vandrel" "--stdio"))
(add-hook 'perl-mode-hook #'eglot-ensure)
(add-hook 'cperl-mode-hook #'eglot-ensure)
