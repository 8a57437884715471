// Puts the page together in one folder that works opened from disk or from
// any static server: index.html, style.css, the WebAssembly core's loader,
// the core itself as a script that holds it in base64 (a page opened from
// disk may not fetch a file beside it), and the page's script bundled by
// esbuild (a classic script too: a browser loads no module scripts from
// file://).
//   node build.mjs --core FILE --modules DIR --out DIR
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({ options: { core: { type: "string" }, modules: { type: "string" }, out: { type: "string" } } });
if (!values.core || !values.modules || !values.out) {
  console.error("usage: node build.mjs --core FILE --modules DIR --out DIR");
  process.exit(2);
}

// esbuild, like every package of the page, is installed in the build tree.
const { build } = createRequire(join(values.modules, "index.js"))("esbuild");
mkdirSync(values.out, { recursive: true });
await build({
  entryPoints: [join(here, "src", "main.js")],
  bundle: true,
  format: "iife",
  minify: true,
  target: "es2022",
  legalComments: "none",
  outfile: join(values.out, "playground.js"),
  // The packages are installed in the build tree, not beside the sources.
  nodePaths: [values.modules],
  // The sample and the grammar are the page's default content, as they are.
  loader: { ".rules": "text", ".ruletest": "text", ".txt": "text" },
  logLevel: "warning",
});
for (const file of ["index.html", "style.css"]) copyFileSync(join(here, "src", file), join(values.out, file));
copyFileSync(values.core, join(values.out, "playground-core.js"));
const wasm = readFileSync(values.core.replace(/\.js$/, ".wasm")).toString("base64");
writeFileSync(join(values.out, "playground-core-wasm.js"), `globalThis.PlaygroundCoreWasm = "${wasm}";\n`);
