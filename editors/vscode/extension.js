// Starts `ruletool lsp` for rule sources through vscode-languageclient. The
// server speaks over standard input and output and writes no file itself:
// its edits (rename, formatting, fixes) go through the editor.
const vscode = require("vscode");
const { LanguageClient, TransportKind } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration("rules").get("ruletoolPath", "ruletool");
  const server = { command, args: ["lsp"], transport: TransportKind.stdio };
  client = new LanguageClient(
    "rules",
    "Rule language",
    { run: server, debug: server },
    {
      documentSelector: [{ scheme: "file", language: "rules" }],
      synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher("**/*.ids") },
    }
  );
  context.subscriptions.push({ dispose: () => client && client.stop() });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
