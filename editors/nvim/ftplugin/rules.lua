-- Comments in rule sources start with '#'.
vim.bo.commentstring = "# %s"
vim.bo.comments = ":#"
