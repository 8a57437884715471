// The rule language's highlighting, from the editors' TextMate grammar
// itself: its patterns are applied as TextMate applies them (on each line the
// earliest match wins, the first pattern of a tie; an open begin rule's end
// is tried first) and its scopes become the editor's highlighting tags. The
// grammar stays the one definition of how the language is coloured.
import { StreamLanguage } from "@codemirror/language";
import { tags } from "@lezer/highlight";

// Scope prefixes and their tags, the most specific first.
const kScopeTags = [
  ["comment", tags.lineComment],
  ["keyword.declaration", tags.definitionKeyword],
  ["storage.modifier", tags.modifier],
  ["keyword.operator.word", tags.operatorKeyword],
  ["keyword.operator", tags.operator],
  ["keyword", tags.keyword],
  ["constant.numeric", tags.number],
  ["constant.language", tags.atom],
  ["constant.character.escape", tags.escape],
  ["entity.name.function", tags.definition(tags.function(tags.variableName))],
  ["variable.other.constant", tags.constant(tags.variableName)],
  ["support.function", tags.standard(tags.function(tags.variableName))],
  ["string", tags.string],
  ["punctuation", tags.punctuation],
  ["variable", tags.variableName],
];

// The token name of a scope ("t3"), or null for a scope that has no colour.
function tokenOf(scope) {
  if (!scope) return null;
  const found = kScopeTags.findIndex(([prefix]) => scope === prefix || scope.startsWith(prefix + "."));
  return found < 0 ? null : "t" + found;
}

// The grammar's rules, with includes resolved and regular expressions made.
function compileGrammar(grammar) {
  const made = new Map();
  const make = (pattern) => {
    if (made.has(pattern)) return made.get(pattern);
    const rule = { token: tokenOf(pattern.name) };
    made.set(pattern, rule);
    if (pattern.match !== undefined) {
      rule.match = new RegExp(pattern.match, "dg");
      rule.captures = pattern.captures;
    } else {
      rule.begin = new RegExp(pattern.begin, "dg");
      rule.end = new RegExp(pattern.end, "dg");
      rule.beginCaptures = pattern.beginCaptures || pattern.captures;
      rule.endCaptures = pattern.endCaptures || pattern.captures;
      rule.inner = flatten(pattern.patterns || []);
    }
    return rule;
  };
  const flatten = (patterns) =>
    patterns.flatMap((pattern) => {
      const target = pattern.include ? grammar.repository[pattern.include.slice(1)] : pattern;
      return target.match === undefined && target.begin === undefined
        ? flatten(target.patterns || [])
        : [make(target)];
    });
  return flatten(grammar.patterns);
}

// The tokens of one match: its captures' ranges with their colours, the
// rest of it in the colour of the whole.
function pieces(match, captures, token) {
  const start = match.index;
  const end = start + match[0].length;
  const spans = [];
  for (const [group, capture] of Object.entries(captures || {})) {
    const range = match.indices[Number(group)];
    if (range && range[1] > range[0]) spans.push({ from: range[0], to: range[1], token: tokenOf(capture.name) });
  }
  spans.sort((a, b) => a.from - b.from);
  const out = [];
  let at = start;
  for (const span of spans) {
    if (span.from < at) continue;  // a group inside another: the outer one colours it
    if (span.from > at) out.push({ to: span.from, token });
    out.push({ to: span.to, token: span.token || token });
    at = span.to;
  }
  if (at < end) out.push({ to: end, token });
  return out;
}

export function ruleLanguage(grammar) {
  const root = compileGrammar(grammar);
  const tokenTable = Object.fromEntries(kScopeTags.map(([, tag], i) => ["t" + i, tag]));
  return StreamLanguage.define({
    name: "rules",
    startState: () => ({ open: [], queue: [] }),
    copyState: (state) => ({ open: state.open.slice(), queue: state.queue.slice() }),
    token(stream, state) {
      if (state.queue.length > 0) {
        const next = state.queue.shift();
        stream.pos = next.to;
        return next.token;
      }
      const line = stream.string;
      for (;;) {
        const pos = stream.pos;
        const open = state.open[state.open.length - 1];
        const inside = open ? open.token : null;
        let best = null;
        const consider = (rule, regex, kind) => {
          regex.lastIndex = pos;
          const match = regex.exec(line);
          if (match && (best === null || match.index < best.match.index)) best = { rule, match, kind };
        };
        if (open) consider(open, open.end, "end");
        for (const rule of open ? open.inner : root) {
          if (best && best.match.index === pos) break;
          consider(rule, rule.match || rule.begin, rule.match ? "match" : "begin");
        }
        if (best === null) {
          stream.skipToEnd();
          return inside;
        }
        const { rule, match, kind } = best;
        if (match.index > pos) {
          stream.pos = match.index;
          if (kind === "end" && match[0].length === 0) state.open.pop();
          return inside;
        }
        if (match[0].length === 0) {
          if (kind === "end") {
            state.open.pop();
            if (stream.eol()) return inside;
            continue;
          }
          stream.pos = pos + 1;  // an empty match moves nothing: step over one character
          return inside;
        }
        const whole = rule.token || inside;
        const captures =
          kind === "match" ? rule.captures : kind === "begin" ? rule.beginCaptures : rule.endCaptures;
        if (kind === "begin") state.open.push(rule);
        if (kind === "end") state.open.pop();
        state.queue = pieces(match, captures, whole);
        const first = state.queue.shift();
        stream.pos = first.to;
        return first.token;
      }
    },
    tokenTable,
    languageData: { commentTokens: { line: "#" } },
  });
}
