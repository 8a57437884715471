// Puts the page together in one folder that works opened from disk or from
// any static server: index.html, style.css, the WebAssembly core as a
// classic script, and the page's script bundled by esbuild (a classic script
// too: a browser loads no module scripts from file://).
//   node build.mjs --core FILE --modules DIR --out DIR
import { build } from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({ options: { core: { type: "string" }, modules: { type: "string" }, out: { type: "string" } } });
if (!values.core || !values.modules || !values.out) {
  console.error("usage: node build.mjs --core FILE --modules DIR --out DIR");
  process.exit(2);
}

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
