// The toolchain and the module, compiled to WebAssembly (playground-core.js,
// loaded by the page before this script): one call that takes a request as
// JSON and gives the reply as JSON (playground/wasm/Playground.cpp).
export async function loadCore() {
  const core = await globalThis.PlaygroundCore();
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
