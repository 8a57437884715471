-- Rule sources are the filetype "rules". Neovim's own detection already
-- takes `*.rules` for other formats (hog, udev), so this one must win over
-- it: through vim.filetype.add where Neovim detects with its Lua table (0.8
-- and later), and through an autocmd that sets the filetype where it still
-- detects with filetype.vim (0.7), whose autocmds run before this one's.
if vim.filetype and vim.filetype.add then
  vim.filetype.add({ extension = { rules = "rules" } })
end
vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, {
  pattern = "*.rules",
  callback = function(args)
    if vim.bo[args.buf].filetype ~= "rules" then vim.bo[args.buf].filetype = "rules" end
  end,
})
