// Tokenizes rule sources with the editors' TextMate grammar through
// vscode-textmate and vscode-oniguruma, as VS Code does, and writes each
// line's tokens with their scopes. With --check GOLDEN, compares that with
// the golden file and fails on any difference; with --update GOLDEN,
// rewrites it. The grammar is editors/vscode/syntaxes/rules.tmLanguage.json,
// or the one that --grammar PATH names (the packaged extension's, in the
// tests):
//   node tokenize.js [--grammar PATH] --check|--update GOLDEN FILES...
"use strict";
const fs = require("fs");
const path = require("path");
const textmate = require("vscode-textmate");
const oniguruma = require("vscode-oniguruma");

const root = path.resolve(__dirname, "../../..");

async function main() {
  const args = process.argv.slice(2);
  let grammarPath = path.join(root, "editors/vscode/syntaxes/rules.tmLanguage.json");
  if (args[0] === "--grammar") grammarPath = path.resolve(args.splice(0, 2)[1]);
  const [mode, golden, ...files] = args;
  if ((mode !== "--check" && mode !== "--update") || golden === undefined) {
    console.error("usage: node tokenize.js [--grammar PATH] --check|--update GOLDEN FILES...");
    return 2;
  }
  const wasm = fs.readFileSync(require.resolve("vscode-oniguruma/release/onig.wasm")).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === "source.rules"
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, "utf8"), grammarPath)
        : null,
  });
  const grammar = await registry.loadGrammar("source.rules");
  let out = "";
  for (const file of files) {
    out += "== " + path.relative(root, file) + "\n";
    let state = textmate.INITIAL;
    const lines = fs.readFileSync(file, "utf8").split("\n");
    lines.forEach((line, number) => {
      const result = grammar.tokenizeLine(line, state);
      state = result.ruleStack;
      for (const token of result.tokens) {
        const text = line.slice(token.startIndex, token.endIndex);
        if (text.trim() === "") continue;
        const scopes = token.scopes.filter((scope) => scope !== "source.rules");
        out += `${number + 1}: ${JSON.stringify(text)} ${scopes.join(" ") || "-"}\n`;
      }
    });
  }
  if (mode === "--update") {
    fs.writeFileSync(golden, out);
    return 0;
  }
  const expected = fs.readFileSync(golden, "utf8");
  if (expected === out) return 0;
  const got = out.split("\n");
  const want = expected.split("\n");
  for (let i = 0; i < Math.max(got.length, want.length); ++i) {
    if (got[i] !== want[i]) {
      console.error(`scopes differ from ${golden} at its line ${i + 1}:\n  expected ${want[i]}\n  got      ${got[i]}`);
      break;
    }
  }
  return 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(2);
});
