" The README's Vim + ALE configuration, as the scripts load it.
filetype plugin indent on
packadd! ale
function! VandrelRoot(buffer) abort
  let l:git = ale#path#FindNearestDirectory(a:buffer, '.git')
  return empty(l:git) ? expand('#' . a:buffer . ':p:h') : fnamemodify(l:git, ':h:h')
endfunction
call ale#linter#Define('perl', {
\   'name': 'vandrel',
\   'lsp': 'stdio',
\   'executable': 'vandrel',
\   'command': '%e --stdio',
\   'project_root': function('VandrelRoot'),
\})
let g:ale_linters = {'perl': ['vandrel']}
