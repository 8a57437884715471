// The playground's budgets, measured in Chromium (a benchmark, not a test:
// it prints figures and passes no judgement):
//   - the page's transferred size, gzip, of every file that it loads;
//   - the time from navigation to the first answers of the sample;
//   - a keystroke to new diagnostics in a source of 1,000 rules.
//   node budgets.mjs SITE_DIR [RUNS]   (NODE_PATH: the page's packages;
//                                       ORV_CHROMIUM: the browser)
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

const [siteArgument, runsText = "5"] = process.argv.slice(2);
if (!siteArgument) {
  console.error("usage: node budgets.mjs SITE_DIR [RUNS]");
  process.exit(2);
}
const site = resolve(siteArgument);
const runs = Number(runsText);
const require = createRequire(resolve((process.env.NODE_PATH || "").split(":")[0], "index.js"));
const puppeteer = require("puppeteer-core");
const url = pathToFileURL(join(site, "index.html")).href;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// 1,000 rules that refer to each other and to the host's values, as a large
// rule set does.
function largeSource() {
  const lines = ["reserved LinkSpeed = 2", "reserved PortCount = 5"];
  for (let i = 0; i < 1000; ++i) {
    const earlier = i === 0 ? "LinkSpeed" : `Rule${i - 1}`;
    lines.push(`rule Rule${i} = ${earlier} + (PortCount > ${i % 7} && LinkSpeed >= ${i * 10})`);
  }
  return lines.join("\n") + "\n";
}

const browser = await puppeteer.launch({
  executablePath: process.env.ORV_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
});
try {
  const loaded = new Set();
  const firstAnswers = [];
  for (let run = 0; run < runs; ++run) {
    const page = await (await browser.createBrowserContext()).newPage();
    page.on("request", (request) => loaded.add(request.url()));
    await page.goto(url);
    await page.waitForSelector("body.ready");
    await page.waitForFunction(() => window.playground.runs > 0);
    firstAnswers.push(await page.evaluate(() => performance.getEntriesByName("first-answers")[0].startTime));
    await page.close();
  }
  let gzip = 0;
  let raw = 0;
  for (const address of loaded) {
    if (!address.startsWith("file:")) continue;
    const bytes = readFileSync(new URL(address));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }

  const page = await (await browser.createBrowserContext()).newPage();
  await page.goto(url);
  await page.waitForSelector("body.ready");
  await page.evaluate((text) => {
    const view = window.playground.rules;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  }, largeSource());
  await page.waitForFunction(() => window.playground.problemsShown?.length === 0);
  const keystrokes = [];
  for (let i = 0; i < 15; ++i) {
    // Alternately a mistake and its repair, at the end of the last rule.
    await page.evaluate(() => {
      const view = window.playground.rules;
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.length - 1 } });
    });
    const before = await page.evaluate(() => {
      window.playground.problemsSeen = 0;
      return performance.now();
    });
    await page.keyboard.press(i % 2 === 0 ? "Digit7" : "Backspace");
    const expected = i % 2 === 0 ? 1 : 0;
    const after = await page.waitForFunction(
      (count) => window.playground.problemsShown.length === count && performance.now(),
      { polling: "raf" }, expected);
    keystrokes.push((await after.jsonValue()) - before);
  }
  console.log(`page size: ${(gzip / 1e6).toFixed(2)} MB gzip (${(raw / 1e6).toFixed(2)} MB as files), budget 3 MB`);
  console.log(`navigation to the sample's first answers: median ${median(firstAnswers).toFixed(0)} ms of ${runs} loads (${firstAnswers.map((t) => t.toFixed(0)).join(", ")}), budget 1500 ms`);
  console.log(`keystroke to new diagnostics, 1,000 rules: median ${median(keystrokes).toFixed(0)} ms, worst ${Math.max(...keystrokes).toFixed(0)} ms of ${keystrokes.length}, budget 100 ms`);
} finally {
  await browser.close();
}
