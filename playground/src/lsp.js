// The page as a client of the toolchain's language server, which runs in the
// WebAssembly core: the rules editor's text goes to it as an open document,
// and its diagnostics (with their notes and quick fixes), hovers and
// completions come back in the protocol's own messages.
import { autocompletion } from "@codemirror/autocomplete";
import { linter, lintGutter } from "@codemirror/lint";
import { hoverTooltip } from "@codemirror/view";

export const kRulesUri = "file:///playground/rules.rules";

// A protocol position (line from 0, UTF-16 offset) as an offset in `doc`.
export function offsetOf(doc, position) {
  const line = doc.line(Math.min(position.line + 1, doc.lines));
  return Math.min(line.from + position.character, line.to);
}

export function positionOf(doc, offset) {
  const line = doc.lineAt(offset);
  return { line: line.number - 1, character: offset - line.from };
}

export class LanguageClient {
  constructor(call) {
    this.call = call;
    this.nextId = 1;
    this.version = 0;
    this.diagnostics = [];
    this.request("initialize", { processId: null, rootUri: null, capabilities: {} });
    this.notify("initialized", {});
  }

  // Sends one message; answers the reply to a request, and keeps the
  // diagnostics that came with it.
  send(message) {
    const out = this.call({ op: "lsp", message: { jsonrpc: "2.0", ...message } });
    let result = null;
    for (const reply of Array.isArray(out) ? out : []) {
      if (reply.method === "textDocument/publishDiagnostics" && reply.params.uri === kRulesUri) {
        this.diagnostics = reply.params.diagnostics;
      } else if (message.id !== undefined && reply.id === message.id) {
        result = reply.result ?? null;
      }
    }
    return result;
  }
  request(method, params) {
    return this.send({ id: this.nextId++, method, params });
  }
  notify(method, params) {
    this.send({ method, params });
  }

  // The document's whole text, as the editor has it now.
  update(text) {
    if (text === this.text) return;
    this.text = text;
    this.version += 1;
    if (this.version === 1) {
      this.notify("textDocument/didOpen", {
        textDocument: { uri: kRulesUri, languageId: "rules", version: 1, text },
      });
    } else {
      this.notify("textDocument/didChange", {
        textDocument: { uri: kRulesUri, version: this.version },
        contentChanges: [{ text }],
      });
    }
  }

  // The quick fixes of every diagnostic, from one request over the document.
  codeActions(doc) {
    const end = positionOf(doc, doc.length);
    return (
      this.request("textDocument/codeAction", {
        textDocument: { uri: kRulesUri },
        range: { start: { line: 0, character: 0 }, end },
        context: { diagnostics: this.diagnostics },
      }) || []
    );
  }
}

// The protocol's completion kinds as the editor's icons.
const kCompletionTypes = { 3: "function", 6: "variable", 14: "keyword", 21: "constant", 24: "operator" };

const sameRange = (a, b) =>
  a.start.line === b.start.line && a.start.character === b.start.character &&
  a.end.line === b.end.line && a.end.character === b.end.character;

// The server's diagnostics as the editor's, each quick fix an action that
// applies its edits.
function editorDiagnostics(client, view) {
  const doc = view.state.doc;
  const actions = client.codeActions(doc);
  return client.diagnostics.map((d) => {
    const from = offsetOf(doc, d.range.start);
    let to = offsetOf(doc, d.range.end);
    if (to <= from) to = Math.min(from + 1, doc.length);
    const notes = (d.relatedInformation || []).map(
      (note) => `\nnote (line ${note.location.range.start.line + 1}): ${note.message}`);
    return {
      from,
      to,
      severity: d.severity === 1 ? "error" : "warning",
      source: d.code,
      message: d.message + notes.join(""),
      actions: actions
        .filter((a) => a.diagnostics.some((m) => m.message === d.message && sameRange(m.range, d.range)))
        .map((a) => ({
          name: a.title,
          apply(view) {
            const edits = Object.values(a.edit.changes)[0].map((edit) => ({
              from: offsetOf(view.state.doc, edit.range.start),
              to: offsetOf(view.state.doc, edit.range.end),
              insert: edit.newText,
            }));
            view.dispatch({ changes: edits });
          },
        })),
    };
  });
}

// The editor extensions that show what the server says of the text: the
// diagnostics as soon as the text changes, hovers and completions.
// `shown` hears each new set of diagnostics, for the page's list of problems.
export function languageServerExtensions(client, shown) {
  return [
    linter((view) => {
      client.update(view.state.doc.toString());
      const diagnostics = editorDiagnostics(client, view);
      shown(diagnostics);
      return diagnostics;
    }, { delay: 0 }),
    lintGutter(),
    hoverTooltip((view, pos) => {
      const hover = client.request("textDocument/hover", {
        textDocument: { uri: kRulesUri },
        position: positionOf(view.state.doc, pos),
      });
      if (!hover) return null;
      return {
        pos: offsetOf(view.state.doc, hover.range.start),
        end: offsetOf(view.state.doc, hover.range.end),
        above: true,
        create() {
          const dom = document.createElement("div");
          dom.className = "hover";
          dom.textContent = hover.contents.value.replace(/```\w*\n?/g, "");
          return { dom };
        },
      };
    }),
    autocompletion({
      override: [
        (context) => {
          const word = context.matchBefore(/[A-Za-z_][A-Za-z0-9_]*/);
          if (!word && !context.explicit) return null;
          client.update(context.state.doc.toString());
          const list = client.request("textDocument/completion", {
            textDocument: { uri: kRulesUri },
            position: positionOf(context.state.doc, context.pos),
          });
          const items = Array.isArray(list) ? list : list?.items || [];
          return {
            from: word ? word.from : context.pos,
            options: items.map((item) => ({
              label: item.label,
              apply: item.insertText || item.label,
              type: kCompletionTypes[item.kind] || "text",
            })),
          };
        },
      ],
    }),
  ];
}
