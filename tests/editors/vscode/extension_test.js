// The packaged VS Code extension as VS Code meets it: the manifest, grammar
// and language configuration that the .vsix holds, and its activation, which
// must start `ruletool lsp` through the rules.ruletoolPath setting. The
// server that the activation names is then started as the client would
// start it and must answer the protocol's initialize.
//   node extension_test.js UNPACKED_VSIX RULETOOL
// Exits 0 when every check holds, 1 otherwise.
"use strict";
const fs = require("fs");
const path = require("path");
const Module = require("module");
const { spawn } = require("child_process");

const [unpacked, ruletool] = process.argv.slice(2);
const extension = path.join(unpacked, "extension");
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}
function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (error) {
    failures.push(`${path.relative(unpacked, file)} does not read as JSON: ${error.message}`);
    return {};
  }
}

// The manifest and what it points at.
function checkManifest() {
  const manifest = readJson(path.join(extension, "package.json"));
  const vsixManifest = fs.readFileSync(path.join(unpacked, "extension.vsixmanifest"), "utf8");
  check(vsixManifest.includes(`Id="${manifest.name}"`) && vsixManifest.includes(`Version="${manifest.version}"`),
    "extension.vsixmanifest names the extension and its version");
  const contributes = manifest.contributes || {};
  const language = (contributes.languages || []).find((entry) => entry.id === "rules") || {};
  check((language.extensions || []).includes(".rules"), "the language rules is declared for .rules files");
  const configuration = readJson(path.join(extension, language.configuration || "missing"));
  check(configuration.comments && configuration.comments.lineComment === "#", "comments start with #");
  check(JSON.stringify(configuration.brackets || []).includes('["(",")"]'), "( and ) are a bracket pair");
  const grammar = (contributes.grammars || []).find((entry) => entry.language === "rules") || {};
  const grammarFile = readJson(path.join(extension, grammar.path || "missing"));
  check(grammar.scopeName === "source.rules" && grammarFile.scopeName === grammar.scopeName,
    "the grammar's file is packaged and gives the scope that the manifest names");
  const setting = ((contributes.configuration || {}).properties || {})["rules.ruletoolPath"] || {};
  check(setting.type === "string" && setting.default === "ruletool", "the setting rules.ruletoolPath is declared");
  check(fs.existsSync(path.join(extension, manifest.main || "missing")), "the main script is packaged");
  const client = readJson(path.join(extension, "node_modules/vscode-languageclient/package.json"));
  check(client.version === (manifest.dependencies || {})["vscode-languageclient"],
    "the pinned vscode-languageclient is packaged");
  check(!fs.existsSync(path.join(extension, "node_modules/@vscode/vsce")), "the packager is not packaged");
  return manifest;
}

// Activates the packaged extension with `vscode` and the language client
// standing in, and gives the options that it starts its client with.
function activate(manifest) {
  let started = null;
  const vscode = {
    workspace: {
      getConfiguration: (section) => ({
        get: (key, fallback) => (section === "rules" && key === "ruletoolPath" ? ruletool : fallback),
      }),
      createFileSystemWatcher: (glob) => ({ glob }),
    },
  };
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      started = { id, name, serverOptions, clientOptions };
    }
    start() { return Promise.resolve(); }
    stop() { return Promise.resolve(); }
  }
  const standIns = {
    vscode,
    "vscode-languageclient/node": { LanguageClient, TransportKind: { stdio: 0 } },
  };
  const load = Module._load;
  Module._load = function (request, parent, isMain) {
    return request in standIns ? standIns[request] : load.call(this, request, parent, isMain);
  };
  const main = require(path.resolve(extension, manifest.main));
  main.activate({ subscriptions: [] });
  Module._load = load;
  check(started !== null, "activation starts a language client");
  return started;
}

// Starts the server as the options say and asks it to initialize.
function initialize(server) {
  return new Promise((resolve) => {
    const child = spawn(server.command, server.args, { stdio: ["pipe", "pipe", "inherit"] });
    let received = "";
    const timer = setTimeout(() => { child.kill(); resolve(null); }, 10000);
    child.on("error", () => { clearTimeout(timer); resolve(null); });
    child.stdout.on("data", (chunk) => {
      received += chunk.toString("utf8");
      const body = received.indexOf("\r\n\r\n");
      const length = /Content-Length: (\d+)/.exec(received);
      if (body < 0 || !length || received.length < body + 4 + Number(length[1])) return;
      clearTimeout(timer);
      const answer = JSON.parse(received.slice(body + 4, body + 4 + Number(length[1])));
      for (const message of [{ jsonrpc: "2.0", id: 2, method: "shutdown" }, { jsonrpc: "2.0", method: "exit" }]) {
        const text = JSON.stringify(message);
        child.stdin.write(`Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`);
      }
      child.stdin.end();
      resolve(answer);
    });
    const request = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize",
      params: { processId: null, rootUri: null, capabilities: {} } });
    child.stdin.write(`Content-Length: ${Buffer.byteLength(request)}\r\n\r\n${request}`);
  });
}

async function main() {
  const manifest = checkManifest();
  const started = activate(manifest);
  if (started) {
    const server = started.serverOptions.run;
    check(server.command === ruletool && JSON.stringify(server.args) === '["lsp"]',
      `the client starts the setting's ruletool with lsp, not ${JSON.stringify(server)}`);
    check(JSON.stringify(started.clientOptions.documentSelector).includes('"language":"rules"'),
      "the client serves the language rules");
    const answer = await initialize(server);
    check(answer && answer.id === 1 && answer.result && answer.result.capabilities,
      `the server answers initialize: ${JSON.stringify(answer)}`);
  }
  for (const failure of failures) console.error("FAIL: " + failure);
  if (failures.length === 0) console.error("all checks hold");
  return failures.length === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(2);
});
