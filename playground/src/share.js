// The page's whole state in the URL's fragment, so that a link shows what
// its author saw: the state as JSON, deflated by the browser's own
// CompressionStream, in base64url. Nothing leaves the browser.
const kVersion = "1";  // the fragment's form: "#1:" then the data

async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export async function encodeState(state) {
  const json = new TextEncoder().encode(JSON.stringify(state));
  return `${kVersion}:${toBase64Url(await through(new CompressionStream("deflate-raw"), json))}`;
}

// The state that a fragment holds; null for none, or one that is not of this
// page (the page then starts from the sample).
export async function decodeState(fragment) {
  const text = fragment.replace(/^#/, "");
  if (!text.startsWith(kVersion + ":")) return null;
  try {
    const bytes = await through(new DecompressionStream("deflate-raw"), fromBase64Url(text.slice(2)));
    const state = JSON.parse(new TextDecoder().decode(bytes));
    const strings = ["rules", "tests", "adapter", "rule"];
    return strings.every((key) => typeof state[key] === "string") ? state : null;
  } catch {
    return null;
  }
}
