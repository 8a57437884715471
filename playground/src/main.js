// The playground page: three editors (the rules, their tests, the adapter's
// values) and the panes that show what the toolchain and the module make of
// them. Every answer comes from the WebAssembly core; this file only shows.
import { basicSetup } from "codemirror";
import { EditorView, Decoration } from "@codemirror/view";
import { StateField, StateEffect } from "@codemirror/state";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { setDiagnostics } from "@codemirror/lint";
import { tags } from "@lezer/highlight";
import { instance as vizInstance } from "@viz-js/viz";

import grammar from "../../editors/vscode/syntaxes/rules.tmLanguage.json";
import sampleRules from "../../samples/adapter-rules.rules";
import sampleTests from "../../samples/adapter-rules.ruletest";
import sampleAdapter from "../../samples/sample-adapter.txt";
import { loadCore } from "./core.js";
import { ruleLanguage } from "./highlight.js";
import { LanguageClient, languageServerExtensions, offsetOf } from "./lsp.js";
import { decodeState, encodeState } from "./share.js";

const kSample = { rules: sampleRules, tests: sampleTests, adapter: sampleAdapter, rule: "JumboFrameSize" };
// How long the page waits after the last keystroke before it runs the tests.
const kRunDelayMs = 120;
// The trace's picture at this share of Graphviz's own size.
const kTraceScale = 0.62;

const $ = (id) => document.getElementById(id);
const element = (tag, className, text) => {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
};

const highlightStyle = HighlightStyle.define([
  { tag: tags.lineComment, color: "#6a737d", fontStyle: "italic" },
  { tag: [tags.definitionKeyword, tags.keyword, tags.modifier], color: "#a626a4", fontWeight: "600" },
  { tag: [tags.operatorKeyword, tags.operator], color: "#0184bc" },
  { tag: tags.number, color: "#986801" },
  { tag: tags.atom, color: "#c18401" },
  { tag: tags.definition(tags.function(tags.variableName)), color: "#4078f2", fontWeight: "600" },
  { tag: tags.constant(tags.variableName), color: "#e45649" },
  { tag: tags.standard(tags.function(tags.variableName)), color: "#0997b3" },
  { tag: tags.string, color: "#50a14f" },
  { tag: tags.escape, color: "#50a14f", fontWeight: "600" },
]);

// Coverage drawn on the rules: what no case reached, marked where it is written.
const setCoverage = StateEffect.define();
const coverageField = StateField.define({
  create: () => Decoration.none,
  update(marks, transaction) {
    marks = marks.map(transaction.changes);
    for (const effect of transaction.effects) if (effect.is(setCoverage)) marks = effect.value;
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

function coverageMarks(doc, coverage) {
  const ranges = [];
  for (const mark of coverage?.marks || []) {
    const from = offsetOf(doc, mark.start);
    const to = Math.max(offsetOf(doc, mark.end), from + 1);
    if (to > doc.length) continue;
    const never = mark.missed.includes("never reached");
    ranges.push(
      Decoration.mark({
        class: never ? "cov-unreached" : "cov-untaken",
        attributes: { title: `${mark.rule}: ${mark.missed.join(", ")}` },
      }).range(from, to));
  }
  return Decoration.set(ranges, true);
}

function makeEditor(parent, text, extensions, onChange) {
  return new EditorView({
    parent,
    doc: text,
    extensions: [
      basicSetup,
      extensions,
      EditorView.updateListener.of((update) => update.docChanged && onChange()),
    ],
  });
}

class Playground {
  constructor(call, state) {
    this.call = call;
    this.rule = state.rule;
    this.client = new LanguageClient(call);
    this.runs = 0;  // the runs shown
    this.requested = 0;  // the runs asked for
    const language = [ruleLanguage(grammar), syntaxHighlighting(highlightStyle)];
    this.rules = makeEditor($("rules-editor"), state.rules,
      [language, coverageField, languageServerExtensions(this.client, (d) => this.showProblems(d))],
      () => this.changed());
    this.tests = makeEditor($("tests-editor"), state.tests, [language], () => this.changed());
    this.adapter = makeEditor($("adapter-editor"), state.adapter, [language], () => this.changed());
    $("trace-rule").addEventListener("change", (event) => {
      this.rule = event.target.value;
      this.changed();
    });
    $("share").addEventListener("click", () => this.share());
    $("reset").addEventListener("click", () => this.load(kSample));
    this.run();
  }

  state() {
    return {
      rules: this.rules.state.doc.toString(),
      tests: this.tests.state.doc.toString(),
      adapter: this.adapter.state.doc.toString(),
      rule: this.rule,
    };
  }

  load(state) {
    this.rule = state.rule;
    for (const [view, text] of [[this.rules, state.rules], [this.tests, state.tests], [this.adapter, state.adapter]])
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  }

  changed() {
    clearTimeout(this.timer);
    $("status").textContent = "…";
    this.timer = setTimeout(() => this.run(), kRunDelayMs);
  }

  async share() {
    const link = await this.link();
    history.replaceState(null, "", link);
    try {
      await navigator.clipboard.writeText(link);
      $("status").textContent = "link copied";
    } catch {
      $("status").textContent = "link in the address bar";
    }
  }

  async link() {
    return `${location.href.replace(/#.*$/, "")}#${await encodeState(this.state())}`;
  }

  // The toolchain's and the module's answers for the editors' texts, shown:
  // from a fresh module, which loads these rules as a host's process would.
  async run() {
    const ticket = ++this.requested;
    const state = this.state();
    const module = await loadCore();
    if (ticket !== this.requested) return;  // a newer edit has asked again
    const reply = module({ op: "run", source: state.rules, tests: state.tests, adapter: state.adapter, rule: state.rule });
    this.last = reply;
    this.runs += 1;
    if (this.runs === 1) performance.mark("first-answers");
    this.showTests(reply);
    this.showAnswers(reply);
    this.showTrace(reply);
    const doc = this.rules.state.doc;
    this.rules.dispatch({ effects: setCoverage.of(coverageMarks(doc, reply.tests?.coverage)) });
    this.tests.dispatch(setDiagnostics(this.tests.state, editorMessages(this.tests.state.doc, reply.tests?.diagnostics)));
    $("status").textContent = reply.compiled === false ? "the rules have errors" : `${reply.loaded} rule names loaded`;
    this.encoded = this.link().then((link) => {
      history.replaceState(null, "", link);
      return link;
    });
  }

  showProblems(diagnostics) {
    this.problemsShown = diagnostics;
    const list = $("problems");
    list.replaceChildren();
    $("problems-count").textContent = diagnostics.length === 0 ? "no problems" :
      `${diagnostics.length} problem${diagnostics.length === 1 ? "" : "s"}`;
    for (const d of diagnostics) {
      const line = this.rules.state.doc.lineAt(d.from);
      const item = element("li", `problem ${d.severity}`);
      const place = element("button", "place", `${line.number}:${d.from - line.from + 1}`);
      place.addEventListener("click", () => {
        this.rules.dispatch({ selection: { anchor: d.from, head: d.to }, scrollIntoView: true });
        this.rules.focus();
      });
      item.append(place, element("span", "message", d.message));
      if (d.source) item.append(element("span", "code", d.source));
      for (const action of d.actions) {
        const fix = element("button", "fix", action.name);
        fix.addEventListener("click", () => action.apply(this.rules));
        item.append(fix);
      }
      list.append(item);
    }
  }

  showTests(reply) {
    const pane = $("results-tests");
    pane.replaceChildren();
    const tests = reply.tests;
    if (reply.compiled === false) {
      pane.append(element("p", "note", "The rules do not compile: the problems under the editor say why."));
      $("tests-badge").textContent = "";
      return;
    }
    if (!tests || tests.diagnostics.length > 0) {
      pane.append(element("p", "note", "The test file has errors:"));
      for (const d of tests?.diagnostics || [])
        pane.append(element("p", "problem error", `line ${d.range.start.line + 1}: ${d.message}`));
      $("tests-badge").textContent = "";
      return;
    }
    const coverage = tests.coverage;
    const summary = element("div", `summary ${tests.failed === 0 ? "good" : "bad"}`);
    summary.append(
      element("strong", "", `${tests.passed} passed, ${tests.failed} failed`),
      element("span", "coverage", `coverage ${formatPercent(coverage.percent)} · nodes ${coverage.nodesHit}/${coverage.nodes} · branches ${coverage.branchesTaken}/${coverage.branches}`));
    pane.append(summary);
    $("tests-badge").textContent = tests.failed === 0 ? `✓ ${tests.passed}` : `✗ ${tests.failed}`;
    $("tests-badge").className = tests.failed === 0 ? "badge good" : "badge bad";
    const list = element("ul", "cases");
    for (const test of tests.cases) {
      const item = element("li", test.passed ? "case passed" : "case failed");
      const name = element("button", "case-name", `${test.passed ? "✓" : "✗"} ${test.name}`);
      name.addEventListener("click", () => {
        const line = this.tests.state.doc.line(Math.min(test.line, this.tests.state.doc.lines));
        this.tests.dispatch({ selection: { anchor: line.from }, scrollIntoView: true });
      });
      item.append(name);
      for (const e of test.expectations.filter((e) => !e.passed)) {
        const failure = element("div", "failure");
        failure.append(element("div", "", `${e.rule}: expected ${e.expected}, got ${e.actual}`));
        if (e.why) failure.append(element("div", "why", `why: ${e.why}`));
        item.append(failure);
      }
      for (const problem of test.problems) item.append(element("div", "failure", problem));
      list.append(item);
    }
    pane.append(list);
    if (coverage.marks.length > 0) {
      pane.append(element("p", "note", "Never reached (marked in the rules):"));
      const missed = element("ul", "missed");
      for (const mark of coverage.marks)
        missed.append(element("li", "", `line ${mark.start.line + 1}, ${mark.rule}: ${mark.missed.join(", ")}`));
      pane.append(missed);
    }
  }

  showAnswers(reply) {
    const pane = $("results-answers");
    pane.replaceChildren();
    for (const d of reply.adapterDiagnostics || []) pane.append(element("p", "problem error", d.message));
    if (!reply.answers) return;
    const table = element("table", "answers");
    const head = element("tr");
    head.append(element("th", "", "rule"), element("th", "", "the module answers"), element("th", "", "plain evaluator"));
    table.append(head);
    reply.answers.rules.forEach((rule, i) => {
      const row = element("tr");
      const text = reply.answers.text[i];
      row.append(
        element("td", "rule-name", rule.name),
        element("td", rule.kind === "false" ? "answer false" : "answer", text.slice(text.indexOf(":") + 1).trim()),
        element("td", rule.agrees ? "agrees" : "disagrees", rule.agrees ? "agrees" : "disagrees"));
      table.append(row);
    });
    pane.append(table);
    const select = $("trace-rule");
    const names = reply.answers.rules.map((rule) => rule.name);
    if (select.options.length !== names.length || [...select.options].some((o, i) => o.value !== names[i])) {
      select.replaceChildren(...names.map((name) => new Option(name, name)));
    }
    select.value = this.rule;
  }

  async showTrace(reply) {
    const trace = reply.trace;
    $("trace-text").textContent = trace ? trace.text : "";
    const picture = $("trace-picture");
    if (!trace || !trace.dot) {
      picture.replaceChildren(element("p", "note", trace ? trace.text : "no trace"));
      return;
    }
    const run = this.runs;
    this.viz ||= vizInstance();
    const viz = await this.viz;
    if (run !== this.runs) return;  // a newer run draws its own
    const svg = viz.renderSVGElement(trace.dot);
    // Graphviz draws at print size; the pane shows it smaller, and scrolls.
    svg.style.width = `${Math.round(svg.width.baseVal.value * kTraceScale)}px`;
    svg.style.height = "auto";
    picture.replaceChildren(svg);
  }
}

function formatPercent(percent) {
  return `${Math.floor(percent * 10) / 10} %`;
}

// Messages of the core about another file, as the editor's diagnostics.
function editorMessages(doc, diagnostics) {
  return (diagnostics || []).map((d) => {
    const from = offsetOf(doc, d.range.start);
    return {
      from,
      to: Math.max(Math.min(offsetOf(doc, d.range.end), doc.length), Math.min(from + 1, doc.length)),
      severity: d.severity === 1 ? "error" : "warning",
      message: d.message,
    };
  });
}

function wireTabs() {
  for (const bar of document.querySelectorAll(".tabs")) {
    bar.addEventListener("click", (event) => {
      const button = event.target.closest("button[data-tab]");
      if (!button) return;
      for (const other of bar.querySelectorAll("button[data-tab]")) {
        other.classList.toggle("active", other === button);
        $(other.dataset.tab).classList.toggle("active", other === button);
      }
    });
  }
}

async function start() {
  wireTabs();
  const [call, shared] = await Promise.all([loadCore(), decodeState(location.hash)]);
  const playground = new Playground(call, shared || kSample);
  window.playground = playground;
  document.body.classList.add("ready");
}

start().catch((failure) => {
  $("status").textContent = `the playground could not start: ${failure.message}`;
  throw failure;
});
