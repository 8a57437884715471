-- A headless Neovim as a client of `ruletool lsp`: it opens a rule source
-- with an error, waits for the diagnostics, then asks for hover, definition,
-- references and formatting, and checks each answer. Run as
--   RULETOOL=... RULES_EDITORS=editors/nvim SOURCE=file.rules \
--     nvim --headless -u NONE -c "luafile lsp_test.lua"
-- It exits 0 when every check holds, 1 otherwise.
local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
end

local function finish()
  for _, failure in ipairs(failures) do io.stderr:write("FAIL: " .. failure .. "\n") end
  io.stderr:write(#failures == 0 and "all checks hold\n" or "")
  vim.cmd(#failures == 0 and "qall!" or "cquit 1")
end

vim.opt.runtimepath:append(os.getenv("RULES_EDITORS"))
vim.cmd("runtime! ftdetect/rules.lua")
require("rules_lsp").setup({ cmd = { os.getenv("RULETOOL"), "lsp" } })
vim.cmd("edit " .. os.getenv("SOURCE"))
local buffer = vim.api.nvim_get_current_buf()
check(vim.bo.filetype == "rules", "the filetype is rules")

local attached = vim.wait(5000, function() return #vim.lsp.buf_get_clients(buffer) > 0 end, 20)
check(attached, "a client attaches")
local client = vim.lsp.buf_get_clients(buffer)[next(vim.lsp.buf_get_clients(buffer))]
if client == nil then return finish() end

-- The error on line 4: the typo 'IsFst', with its did-you-mean.
local got = vim.wait(5000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
check(got, "diagnostics arrive")
local diagnostic = vim.diagnostic.get(buffer)[1]
if diagnostic then
  check(diagnostic.lnum == 3 and diagnostic.col == 30, "the diagnostic is at 4:31, not " .. diagnostic.lnum .. ":" .. diagnostic.col)
  check(diagnostic.message:find("did you mean 'IsFast'", 1, true) ~= nil, "the diagnostic offers IsFast: " .. diagnostic.message)
end

-- The typo mended in the buffer, which the client sends as an incremental
-- change: the diagnostics clear.
vim.api.nvim_buf_set_text(buffer, 3, 33, 3, 33, { "a" })
check(vim.api.nvim_buf_get_lines(buffer, 3, 4, false)[1]:find("IsFast ||", 1, true) ~= nil, "the typo is mended")
local cleared = vim.wait(5000, function() return #vim.diagnostic.get(buffer) == 0 end, 20)
check(cleared, "the diagnostics clear once the typo is mended")

local function ask(method, params)
  local answer = client.request_sync(method, params, 5000, buffer)
  if answer == nil or answer.err then
    table.insert(failures, method .. " answered " .. vim.inspect(answer))
    return nil
  end
  return answer.result
end
local function at(line, character)
  return { textDocument = { uri = vim.uri_from_bufnr(buffer) }, position = { line = line, character = character } }
end

local hover = ask("textDocument/hover", at(2, 6))
check(hover and hover.contents.value:find("rule IsFast", 1, true) ~= nil, "hover names the rule")
check(hover and hover.contents.value:find("kind: condition", 1, true) ~= nil, "hover gives its kind")

local definition = ask("textDocument/definition", at(3, 31))
check(definition and definition.range.start.line == 2 and definition.range.start.character == 5,
  "the definition of IsFast is at 3:6")

local params = at(0, 10)
params.context = { includeDeclaration = true }
local references = ask("textDocument/references", params)
check(references and #references == 3, "LinkSpeed is written three times, not " .. (references and #references or 0))

local edits = ask("textDocument/formatting", { textDocument = { uri = vim.uri_from_bufnr(buffer) },
  options = { tabSize = 4, insertSpaces = true } })
check(edits and #edits == 1 and edits[1].newText:find("rule IsFast = LinkSpeed >= 10000\n", 1, true) ~= nil,
  "formatting spaces the operators")

finish()
