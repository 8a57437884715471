-- Rule sources are the filetype "rules".
vim.cmd([[autocmd BufRead,BufNewFile *.rules setfiletype rules]])
