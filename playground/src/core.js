// The toolchain and the module, compiled to WebAssembly (playground-core.js
// and the binary that playground-core-wasm.js holds, both loaded by the page
// before this script), each instance with one call that takes a request as
// JSON and gives the reply as JSON (playground/wasm/Playground.cpp).
//
// The module loads the installed rules once in the life of a process, as a
// host's process loads them; new rules need a fresh module, as a host
// restarted would have. The page keeps one instance for the language server
// and makes a fresh one for each run: the binary is compiled once, and an
// instance of it takes a few milliseconds.
let compiled = null;

function compiledCore() {
  compiled ||= WebAssembly.compile(Uint8Array.from(atob(globalThis.PlaygroundCoreWasm), (c) => c.charCodeAt(0)));
  return compiled;
}

// A fresh instance: a function from a request to its reply.
export async function loadCore() {
  const module = await compiledCore();
  const core = await globalThis.PlaygroundCore({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
  const call = core.cwrap("orv_playground", "number", ["number"]);
  return (request) => {
    const text = JSON.stringify(request);
    const size = core.lengthBytesUTF8(text) + 1;
    const buffer = core._malloc(size);
    try {
      core.stringToUTF8(text, buffer, size);
      return JSON.parse(core.UTF8ToString(call(buffer)));
    } finally {
      core._free(buffer);
    }
  };
}
