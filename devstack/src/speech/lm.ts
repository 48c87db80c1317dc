/**
 * Language model and pronunciation dictionary for the stand-in recogniser: a closed-vocabulary
 * bigram model (absolute discounting with back-off, ARPA format) built from the shipped corpus of
 * interview questions plus a socket's key terms, and a dictionary taken from CMUdict, the shipped
 * extra dictionary, and simple letter rules for anything left.
 */

/** Lower-case words of a sentence: letters, digits and inner apostrophes; everything else splits. */
export function tokenize(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9']+/g, " ")
    .split(" ")
    .map((w) => w.replace(/^'+|'+$/g, ""))
    .filter((w) => w && /^[a-z][a-z0-9']*$/.test(w));
}

export function corpusSentences(text: string): string[][] {
  return text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith("#"))
    .map(tokenize)
    .filter((s) => s.length > 0);
}

export function buildArpa(sentences: string[][], discount = 0.5): string {
  const uni = new Map<string, number>();
  const bi = new Map<string, Map<string, number>>();
  let total = 0;
  for (const s of sentences) {
    const toks = ["<s>", ...s, "</s>"];
    for (let i = 0; i < toks.length; i++) {
      if (i > 0) {
        uni.set(toks[i], (uni.get(toks[i]) ?? 0) + 1);
        total++;
        const h = toks[i - 1];
        let f = bi.get(h);
        if (!f) bi.set(h, (f = new Map()));
        f.set(toks[i], (f.get(toks[i]) ?? 0) + 1);
      }
    }
  }
  const words = [...uni.keys()].sort();
  const V = words.length;
  const p1 = new Map<string, number>();
  for (const w of words) p1.set(w, ((uni.get(w) ?? 0) + 0.5) / (total + 0.5 * V));
  const log = (p: number) => Math.log10(p).toFixed(6);
  const histories = [...bi.keys()].sort();
  const bow = new Map<string, number>();
  const biLines: string[] = [];
  for (const h of histories) {
    const f = bi.get(h)!;
    let ch = 0;
    for (const c of f.values()) ch += c;
    let seenUni = 0;
    for (const [w, c] of [...f.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
      biLines.push(`${log((c - discount) / ch)} ${h} ${w}`);
      seenUni += p1.get(w) ?? 0;
    }
    const alpha = (discount * f.size) / ch;
    bow.set(h, seenUni < 1 ? alpha / (1 - seenUni) : 1e-6);
  }
  const uniLines = [`-99.000000 <s> ${log(bow.get("<s>") ?? 1)}`];
  for (const w of words) {
    const b = bow.get(w);
    uniLines.push(`${log(p1.get(w)!)} ${w}${b !== undefined ? ` ${log(b)}` : ""}`);
  }
  return [
    "\\data\\",
    `ngram 1=${uniLines.length}`,
    `ngram 2=${biLines.length}`,
    "",
    "\\1-grams:",
    ...uniLines,
    "",
    "\\2-grams:",
    ...biLines,
    "",
    "\\end\\",
    "",
  ].join("\n");
}

export type Pronunciations = Map<string, string[]>;

/** Parses a CMUdict-style dictionary ("word PH ONES", "word(2) ..."), keeping every variant. */
export function parseDict(text: string, into: Pronunciations = new Map()): Pronunciations {
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line || line.startsWith(";;;")) continue;
    const sp = line.search(/\s/);
    if (sp <= 0) continue;
    let word = line.slice(0, sp).toLowerCase();
    const paren = word.indexOf("(");
    if (paren > 0) word = word.slice(0, paren);
    const hash = line.indexOf("#", sp);
    const phones = (hash > 0 ? line.slice(sp, hash) : line.slice(sp)).trim().replace(/\s+/g, " ");
    if (!phones) continue;
    const list = into.get(word);
    if (list) {
      if (!list.includes(phones)) list.push(phones);
    } else into.set(word, [phones]);
  }
  return into;
}

const LETTERS: Record<string, string> = {
  a: "EY",
  b: "B IY",
  c: "S IY",
  d: "D IY",
  e: "IY",
  f: "EH F",
  g: "JH IY",
  h: "EY CH",
  i: "AY",
  j: "JH EY",
  k: "K EY",
  l: "EH L",
  m: "EH M",
  n: "EH N",
  o: "OW",
  p: "P IY",
  q: "K Y UW",
  r: "AA R",
  s: "EH S",
  t: "T IY",
  u: "Y UW",
  v: "V IY",
  w: "D AH B AH L Y UW",
  x: "EH K S",
  y: "W AY",
  z: "Z IY",
};
const GRAPHEMES: Array<[string, string]> = [
  ["tion", "SH AH N"],
  ["igh", "AY"],
  ["sch", "S K"],
  ["ch", "CH"],
  ["sh", "SH"],
  ["th", "TH"],
  ["ph", "F"],
  ["ck", "K"],
  ["ng", "NG"],
  ["qu", "K W"],
  ["ee", "IY"],
  ["oo", "UW"],
  ["ea", "IY"],
  ["ai", "EY"],
  ["ay", "EY"],
  ["ou", "AW"],
  ["ow", "OW"],
  ["oi", "OY"],
  ["oy", "OY"],
  ["au", "AO"],
  ["aw", "AO"],
  ["er", "ER"],
  ["ar", "AA R"],
  ["or", "AO R"],
  ["ir", "ER"],
  ["ur", "ER"],
  ["a", "AE"],
  ["b", "B"],
  ["c", "K"],
  ["d", "D"],
  ["e", "EH"],
  ["f", "F"],
  ["g", "G"],
  ["h", "HH"],
  ["i", "IH"],
  ["j", "JH"],
  ["k", "K"],
  ["l", "L"],
  ["m", "M"],
  ["n", "N"],
  ["o", "AA"],
  ["p", "P"],
  ["q", "K"],
  ["r", "R"],
  ["s", "S"],
  ["t", "T"],
  ["u", "AH"],
  ["v", "V"],
  ["w", "W"],
  ["x", "K S"],
  ["y", "IY"],
  ["z", "Z"],
  ["'", ""],
];

export function spellOut(word: string): string {
  return [...word]
    .map((c) => LETTERS[c])
    .filter(Boolean)
    .join(" ");
}

/** Pronunciations for a word missing from the dictionaries: compounds of known words, letters, rules. */
export function guessPronunciations(word: string, dict: Pronunciations): string[] {
  const out: string[] = [];
  for (let i = 2; i <= word.length - 2; i++) {
    const a = dict.get(word.slice(0, i));
    const b = dict.get(word.slice(i));
    if (a && b) {
      out.push(`${a[0]} ${b[0]}`);
      break;
    }
  }
  const letters = word.replace(/[^a-z]/g, "");
  if (letters.length <= 5 || !/[aeiouy]/.test(letters)) out.push(spellOut(letters));
  if (out.length === 0 || letters.length > 3) {
    let w = letters.length > 3 && letters.endsWith("e") ? letters.slice(0, -1) : letters;
    const phones: string[] = [];
    while (w) {
      const g = GRAPHEMES.find(([k]) => w.startsWith(k))!;
      if (g[1]) phones.push(g[1]);
      w = w.slice(g[0].length);
    }
    if (phones.length) out.push(phones.join(" "));
  }
  return [...new Set(out.filter(Boolean))];
}

/** The dictionary file for a vocabulary: every variant of every word, word(2) style. */
export function buildDict(vocab: Iterable<string>, dict: Pronunciations): string {
  const lines: string[] = [];
  for (const w of [...new Set(vocab)].sort()) {
    const prons = dict.get(w) ?? guessPronunciations(w, dict);
    prons.forEach((p, i) => lines.push(`${i === 0 ? w : `${w}(${i + 1})`} ${p}`));
  }
  return lines.join("\n") + "\n";
}

/** Key terms as the recogniser takes them: at most 50, each tokenized, digits-only tokens dropped. */
export function keytermSentences(keyterms: string[]): string[][] {
  return keyterms
    .slice(0, 50)
    .map((k) => tokenize(String(k).slice(0, 40)))
    .filter((t) => t.length > 0 && t.length <= 4);
}
