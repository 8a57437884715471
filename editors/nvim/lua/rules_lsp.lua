-- Starts `ruletool lsp` for every rule source that is opened:
--
--   vim.opt.runtimepath:append("/path/to/editors/nvim")
--   require("rules_lsp").setup({ cmd = { "ruletool", "lsp" } })
--
-- On Neovim 0.8 and later through vim.lsp.start (one client for each root,
-- the folder of the .ids lock or of the file); on 0.7 through
-- vim.lsp.start_client and vim.lsp.buf_attach_client.
local M = {}

local function root_of(file)
  local dir = vim.fn.fnamemodify(file, ":p:h")
  return dir
end

function M.config(options, buffer)
  options = options or {}
  return {
    name = "ruletool",
    cmd = options.cmd or { "ruletool", "lsp" },
    root_dir = root_of(vim.api.nvim_buf_get_name(buffer)),
    on_attach = options.on_attach,
  }
end

function M.start(options, buffer)
  buffer = buffer or vim.api.nvim_get_current_buf()
  local config = M.config(options, buffer)
  if vim.lsp.start then
    return vim.lsp.start(config, { bufnr = buffer })
  end
  M.clients = M.clients or {}
  local id = M.clients[config.root_dir]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    id = vim.lsp.start_client(config)
    M.clients[config.root_dir] = id
  end
  vim.lsp.buf_attach_client(buffer, id)
  return id
end

function M.setup(options)
  vim.api.nvim_create_autocmd("FileType", {
    pattern = "rules",
    callback = function(args) M.start(options, args.buf) end,
  })
end

return M
