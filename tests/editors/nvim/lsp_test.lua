-- What a user of Neovim sees of `ruletool lsp`, run in a Neovim that
-- as-user.sh started as a user starts it, with a rule source with an error
-- open: the filetype, the client attached, the diagnostics, then the
-- answers to hover, definition, references, rename and formatting. It
-- exits 0 when every check holds, 1 otherwise.
local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
end

local function finish()
  for _, failure in ipairs(failures) do io.stderr:write("FAIL: " .. failure .. "\n") end
  io.stderr:write(#failures == 0 and "all checks hold\n" or "")
  vim.cmd(#failures == 0 and "qall!" or "cquit 1")
end

local buffer = vim.api.nvim_get_current_buf()
check(vim.bo.filetype == "rules", "the filetype is rules, not '" .. vim.bo.filetype .. "'")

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

-- Rename: the place is a name (and a keyword is not), and the edit
-- renames every use.
local place = ask("textDocument/prepareRename", at(2, 6))
check(place and place.start and place.start.line == 2 and place.start.character == 5 and place["end"].character == 11,
  "prepareRename gives IsFast's range: " .. vim.inspect(place))
local keyword = client.request_sync("textDocument/prepareRename", at(2, 1), 5000, buffer)
check(keyword and (keyword.err ~= nil or keyword.result == vim.NIL or keyword.result == nil),
  "prepareRename refuses the keyword 'rule': " .. vim.inspect(keyword))
local rename = at(2, 6)
rename.newName = "IsQuick"
local renamed = ask("textDocument/rename", rename)
local renames = renamed and renamed.changes and renamed.changes[vim.uri_from_bufnr(buffer)] or {}
check(#renames == 2 and renames[1].newText == "IsQuick", "rename edits both uses of IsFast: " .. vim.inspect(renamed))

local edits = ask("textDocument/formatting", { textDocument = { uri = vim.uri_from_bufnr(buffer) },
  options = { tabSize = 4, insertSpaces = true } })
check(edits and #edits == 1 and edits[1].newText:find("rule IsFast = LinkSpeed >= 10000\n", 1, true) ~= nil,
  "formatting spaces the operators")

finish()
