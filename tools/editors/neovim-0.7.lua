-- The README's Neovim 0.7/0.8+ configuration, as the scripts load it.
local function perl_root(buf)
  local dir = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(buf), ":p:h")
  while true do
    for _, marker in ipairs({ ".git", "Makefile.PL", "cpanfile", "dist.ini" }) do
      if vim.loop.fs_stat(dir .. "/" .. marker) then return dir end
    end
    local parent = vim.fn.fnamemodify(dir, ":h")
    if parent == dir then return vim.fn.getcwd() end
    dir = parent
  end
end

local vandrel_clients = {} -- one server per project root
vim.api.nvim_create_autocmd("FileType", {
  pattern = "perl",
  callback = function(args)
    local root = perl_root(args.buf)
    if not vandrel_clients[root] then
      vandrel_clients[root] = vim.lsp.start_client({
        name = "vandrel",
        cmd = { "vandrel", "--stdio" },
        -- Neovim before 0.9 logs a server's standard error as errors.
        cmd_env = { VANDREL_QUIET = "1" },
        root_dir = root,
      })
    end
    vim.lsp.buf_attach_client(args.buf, vandrel_clients[root])
  end,
})
