// The playground in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, on the built page opened from disk as a person opens it.
// The page's answers are held to what ruletool eval answers for the same
// rules and adapter, through the module built for this machine.
//   ORV_PLAYGROUND_SITE  the built page's folder
//   ORV_CHROMIUM         the browser
//   ORV_RULETOOL         ruletool for this machine
//   ORV_SAMPLES          the sample rules, tests and adapter
//   ORV_SCREENSHOTS      where the screenshots go
//   NODE_PATH            the page's packages (puppeteer-core among them)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

const env = (name) => {
  assert.ok(process.env[name], `${name} is not set`);
  return process.env[name];
};
const site = env("ORV_PLAYGROUND_SITE");
const screenshots = env("ORV_SCREENSHOTS");
const samples = env("ORV_SAMPLES");
const require = createRequire(join(env("NODE_PATH").split(":")[0], "index.js"));
const puppeteer = require("puppeteer-core");
const pageUrl = pathToFileURL(join(site, "index.html")).href;

let browser;
let page;
// Every request that the page made, and those made after it was ready.
const requests = [];
let requestsAfterReady = null;

before(async () => {
  browser = await puppeteer.launch({
    executablePath: env("ORV_CHROMIUM"),
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  page = await openPage(pageUrl);
  requestsAfterReady = [];
  page.on("request", (request) => requestsAfterReady.push(request.url()));
  mkdirSync(screenshots, { recursive: true });
});

after(async () => {
  await browser?.close();
});

async function openPage(url) {
  const fresh = await (await browser.createBrowserContext()).newPage();
  await fresh.setViewport({ width: 1440, height: 900 });
  const errors = [];
  fresh.on("pageerror", (error) => errors.push(error.message));
  fresh.on("request", (request) => requests.push(request.url()));
  await fresh.goto(url);
  await fresh.waitForSelector("body.ready", { timeout: 15000 }).catch((failure) => {
    throw new Error(`the page did not start: ${errors.join("; ") || failure.message}`);
  });
  return fresh;
}

// What the page shows, read from its last run and its panes.
const lastRun = (on = page) => on.evaluate(() => window.playground.last);
const problems = (on = page) =>
  on.evaluate(() => [...document.querySelectorAll("#problems li")].map((li) => li.textContent));

// Waits until the page has run again after an edit (the runs are debounced).
async function nextRun(action) {
  const runs = await page.evaluate(() => window.playground.runs);
  await action();
  await page.waitForFunction((seen) => window.playground.runs > seen, { timeout: 5000 }, runs);
}

// Selects `text` (its `nth` occurrence) in an editor of the page, as a
// person would before typing over it.
async function select(editor, text, nth = 0) {
  await page.evaluate(
    (editorName, wanted, which) => {
      const view = window.playground[editorName];
      const doc = view.state.doc.toString();
      let at = -1;
      for (let i = 0; i <= which; ++i) at = doc.indexOf(wanted, at + 1);
      if (at < 0) throw new Error(`no '${wanted}' in the ${editorName} editor`);
      view.focus();
      view.dispatch({ selection: { anchor: at, head: at + wanted.length } });
    },
    editor, text, nth);
}

// ruletool eval's answers for the rules and adapter, by the real module.
function ruletoolAnswers(rules, adapter) {
  const folder = mkdtempSync(join(tmpdir(), "playground-"));
  writeFileSync(join(folder, "rules.rules"), rules);
  writeFileSync(join(folder, "adapter.txt"), adapter);
  const run = (args) => {
    try {
      return execFileSync(env("ORV_RULETOOL"), args, { encoding: "utf8" });
    } catch (failed) {
      return failed.stdout;  // exit 1: a rule answered false, its answer is still shown
    }
  };
  return JSON.parse(run(["eval", "--json", "--adapter", join(folder, "adapter.txt"), join(folder, "rules.rules")]));
}

const withoutAgreement = (answers) => ({
  loaded: answers.loaded,
  rules: answers.rules.map(({ agrees, ...rule }) => rule),
});

test("the page loads from disk and runs the sample: every case passes with full coverage", async () => {
  const run = await lastRun();
  assert.equal(run.compiled, true);
  assert.equal(run.tests.failed, 0);
  assert.ok(run.tests.passed > 0);
  assert.equal(run.tests.coverage.percent, 100);
  assert.deepEqual(run.tests.coverage.marks, []);
  assert.deepEqual(await problems(), []);
  const summary = await page.$eval("#results-tests .summary", (e) => e.textContent);
  assert.match(summary, new RegExp(`${run.tests.passed} passed, 0 failed.*coverage 100 %`));
  for (const url of requests) assert.match(url, /^(file|data):/, `a request left the disk: ${url}`);
  requests.length = 0;
  await page.screenshot({ path: join(screenshots, "playground.png") });
});

test("the answers are the module's: each one as ruletool eval gives it, the plain evaluator agreeing", async () => {
  const rules = readFileSync(join(samples, "adapter-rules.rules"), "utf8");
  const sampleAdapter = readFileSync(join(samples, "sample-adapter.txt"), "utf8");
  const run = await lastRun();
  assert.deepEqual(withoutAgreement(run.answers), ruletoolAnswers(rules, sampleAdapter));
  assert.ok(run.answers.rules.every((rule) => rule.agrees));

  // Another adapter, typed into its editor: a slow link of an unsupported device.
  await page.click('button[data-tab="adapter-editor"]');
  await select("adapter", "0x42,0x1C0");
  await nextRun(() => page.keyboard.type("0x44,0x1C0"));
  await select("adapter", "2=10000");
  await nextRun(() => page.keyboard.type("2=100"));
  const changed = await lastRun();
  const adapter = await page.evaluate(() => window.playground.state().adapter);
  assert.match(adapter, /0x1B4,0x44,0x1C0/);
  assert.deepEqual(withoutAgreement(changed.answers), ruletoolAnswers(rules, adapter));
  assert.notDeepEqual(changed.answers.rules, run.answers.rules);
  await page.click('button[data-tab="results-answers"]');
  await page.screenshot({ path: join(screenshots, "playground-answers.png") });
  await page.click('button[data-tab="results-trace"]');
  await page.waitForSelector("#trace-picture svg g.node", { timeout: 5000 });
  await page.screenshot({ path: join(screenshots, "playground-trace.png") });
  await page.click('button[data-tab="results-tests"]');
  await page.click("#reset");
  await page.waitForFunction(() => window.playground.last.tests.failed === 0, { timeout: 5000 });
});

test("a mistake typed shows its diagnostic at its range within a second, and its fix-it clears it", async () => {
  await select("rules", "&&");
  const start = Date.now();
  await page.keyboard.type("and");
  await page.waitForFunction(() => document.querySelectorAll("#problems li").length > 0, { timeout: 1000 });
  const elapsed = Date.now() - start;
  const shown = await page.evaluate(() => {
    const view = window.playground.rules;
    const doc = view.state.doc.toString();
    const at = doc.indexOf("IsSupportedAdapter and LinkSpeed") + "IsSupportedAdapter ".length;
    return { at, diagnostics: window.playground.problemsShown.map(({ from, to, message }) => ({ from, to, message })) };
  });
  assert.equal(shown.diagnostics.length, 1, JSON.stringify(shown.diagnostics));
  assert.deepEqual([shown.diagnostics[0].from, shown.diagnostics[0].to], [shown.at, shown.at + 3]);
  assert.match(shown.diagnostics[0].message, /&&/);
  assert.ok(elapsed < 1000, `the diagnostic took ${elapsed} ms`);

  await nextRun(() => page.click("#problems li button.fix"));
  assert.deepEqual(await problems(), []);
  const rules = await page.evaluate(() => window.playground.state().rules);
  assert.equal(rules, readFileSync(join(samples, "adapter-rules.rules"), "utf8"));
  assert.equal((await lastRun()).tests.failed, 0);
});

test("a rule changed makes the case that it breaks fail, with the why", async () => {
  await select("rules", "LinkSpeed >= 1000");
  await nextRun(() => page.keyboard.type("LinkSpeed >= 10000"));
  const run = await lastRun();
  const failed = run.tests.cases.filter((c) => !c.passed);
  assert.deepEqual(failed.map((c) => c.name), ["link speeds, row 3"]);
  const jumbo = failed[0].expectations.find((e) => e.rule === "SupportsJumboFrames");
  assert.deepEqual([jumbo.expected, jumbo.actual, jumbo.passed], ["yes", "no", false]);
  assert.match(jumbo.why, /LinkSpeed/);
  const pane = await page.$eval("#results-tests", (e) => e.textContent);
  assert.match(pane, /link speeds, row 3/);
  assert.match(pane, /why: .*LinkSpeed/);
  await page.screenshot({ path: join(screenshots, "playground-failure.png") });
});

test("code that no case reaches is marked in the rules", async () => {
  await page.evaluate(() => {
    const view = window.playground.rules;
    view.dispatch({ changes: { from: view.state.doc.length, insert: "\nrule Unreached = LinkSpeed + 1\n" } });
  });
  await page.waitForSelector(".cov-unreached", { timeout: 5000 });
  const marked = await page.$$eval(".cov-unreached", (marks) => marks.map((m) => m.textContent).join(""));
  assert.match(marked, /LinkSpeed \+ 1/);
  const run = await lastRun();
  assert.ok(run.tests.coverage.percent < 100);
});

test("a shared link opened in a fresh page restores the same state and answers", async () => {
  await select("adapter", "4=0x00020001");
  await nextRun(() => page.keyboard.type("4=0x00030000"));
  await page.select("#trace-rule", "NeedsFirmwareUpdate");
  await nextRun(async () => {});
  const link = await page.evaluate(() => window.playground.encoded);
  assert.ok(link.startsWith(pageUrl + "#"), link);
  const original = { state: await page.evaluate(() => window.playground.state()), run: await lastRun() };
  const reopened = await openPage(link);
  const restored = { state: await reopened.evaluate(() => window.playground.state()), run: await lastRun(reopened) };
  assert.deepEqual(restored.state, original.state);
  assert.deepEqual(restored.run, original.run);
  assert.equal(await reopened.$eval("#trace-rule", (e) => e.value), "NeedsFirmwareUpdate");
});

test("hovering a reserved value's name shows what the language server says of it", async () => {
  const point = await page.evaluate(() => {
    const view = window.playground.rules;
    const at = view.state.doc.toString().indexOf("LinkSpeed >=") + 2;
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    const box = view.coordsAtPos(at);
    return { x: box.left + 2, y: (box.top + box.bottom) / 2 };
  });
  await page.mouse.move(point.x, point.y);
  const hover = await page.waitForSelector(".cm-tooltip-hover .hover", { timeout: 3000 });
  const text = await hover.evaluate((e) => e.textContent);
  assert.match(text, /LinkSpeed/);
  assert.match(text, /reserved/);
});

test("the page works from a static server as it does from disk", async () => {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = createServer((request, response) => {
    const name = new URL(request.url, "http://localhost").pathname.replace(/^\/$/, "/index.html");
    try {
      const body = readFileSync(join(site, name.replace(/^\//, "")));
      response.writeHead(200, { "content-type": types[name.slice(name.lastIndexOf("."))] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const served = await openPage(`http://127.0.0.1:${server.address().port}/`);
    const run = await lastRun(served);
    assert.equal(run.tests.failed, 0);
    assert.equal(run.tests.coverage.percent, 100);
    await served.close();
  } finally {
    server.close();
  }
});

test("nothing goes to the network once the page has loaded", () => {
  const away = requestsAfterReady.filter((url) => !/^(file|data|blob):/.test(url));
  assert.deepEqual(away, []);
});
