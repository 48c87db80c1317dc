import type { CSSProperties } from "react";
import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { AIResponseRenderer } from "./AIResponseRenderer";
import { LIVE_TAIL_LIMIT, STRUCTURED_LIMIT, createBlockReader, lexMarkdown } from "./blocks";
import { decodeEntities, safeHref } from "./Markdown";
import { MAX_NESTING } from "./nesting";
import { parseProse } from "./prose";
import { chooseRendering } from "./renderChoice";

describe("choosing the rendering", () => {
  it.each([
    ["plain sentences, no mode", "I led the migration. It took two weeks.", undefined, "prose"],
    ["plain sentences, mode standard", "I led the migration. It took two weeks.", "standard", "structured"],
    ["a list in small-talk", "- one\n- two", "small-talk", "prose"],
    ["a heading in clarification", "### Approach\nDo it.", "clarification", "prose"],
    ["a heading, no mode", "### Approach\nDo it.", undefined, "structured"],
    ["four heading marks are not a heading line", "#### Deep\ntext", undefined, "prose"],
    ["a fenced block", "Use this:\n```\nx = 1\n```", undefined, "structured"],
    ["bold", "It is **fast** enough.", undefined, "structured"],
    ["bold across a line feed is not bold", "It is **fast\nenough**.", undefined, "prose"],
    ["one emphasised word", "It is *fast* enough.", undefined, "prose"],
    ["a numbered item", "Steps:\n  2. then this", undefined, "structured"],
    ["a quote", "> quoted", undefined, "structured"],
    ["a bullet needs white space", "-not a bullet", undefined, "prose"],
    ["a table", "| a | b |\n|---|---|\n| 1 | 2 |", undefined, "structured"],
    ["pipes without a separator line", "a | b | c", undefined, "prose"],
    ["mode coding", "x", "coding", "structured"],
    ["an unknown mode decides nothing", "plain", "poetry", "prose"],
  ])("%s", (_what, content, mode, expected) => {
    expect(chooseRendering(content, mode)).toBe(expected);
  });
});

describe("prose", () => {
  it.each([
    ["paragraphs at two or more line feeds", "one\n\n\n two \n\n", [[[{ kind: "text", text: "one" }]], [[{ kind: "text", text: "two" }]]]],
    ["lines within a paragraph", "a\nb", [[[{ kind: "text", text: "a" }], [{ kind: "text", text: "b" }]]]],
    ["heading marks removed", "### Approach", [[[{ kind: "text", text: "Approach" }]]]],
    [
      "code first, then bold, then italic",
      "run `a**b**` now **bold** and *it* or _it_",
      [
        [
          [
            { kind: "text", text: "run " },
            { kind: "code", text: "a**b**" },
            { kind: "text", text: " now " },
            { kind: "bold", text: "bold" },
            { kind: "text", text: " and " },
            { kind: "italic", text: "it" },
            { kind: "text", text: " or " },
            { kind: "italic", text: "it" },
          ],
        ],
      ],
    ],
    ["unmatched marks stay", "2 * 3 and `open", [[[{ kind: "text", text: "2 * 3 and `open" }]]]],
    ["marks across a line feed stay", "*a\nb*", [[[{ kind: "text", text: "*a" }], [{ kind: "text", text: "b*" }]]]],
    ["empty", "  \n\n ", []],
  ])("%s", (_what, content, expected) => {
    expect(parseProse(content)).toEqual(expected);
  });
});

const STREAM_FIXTURE = [
  "## Approach",
  "",
  "I would split the work into **three** steps:",
  "",
  "1. Measure the *current* latency.",
  "2. Cache the hot path.",
  "",
  "   Indented continuation of item two.",
  "",
  "- loose item",
  "",
  "- second loose item",
  "",
  "> A quote",
  "continues lazily",
  "",
  "| Step | Cost |",
  "|:-----|-----:|",
  "| one | `O(n)` |",
  "| two | O(1) |",
  "",
  "```python",
  "def f(x):",
  "",
  "    return x * 2  # doubled",
  "```",
  "",
  "Setext heading",
  "==============",
  "",
  "    indented code",
  "",
  "<div>raw</div>",
  "",
  "Trailing text with a [link](https://example.com) and www.example.org.",
].join("\n");

const strip = (tokens: unknown) => JSON.stringify(tokens);

describe("reading a growing answer block by block", () => {
  it("gives at every length what reading the whole text gives", () => {
    const reader = createBlockReader();
    for (let n = 1; n <= STREAM_FIXTURE.length; n += 1) {
      const text = STREAM_FIXTURE.slice(0, n);
      expect(strip(reader.read(text)), `at ${n} characters`).toBe(strip(lexMarkdown(text)));
    }
  });

  it("keeps finished blocks as the same objects and reads only the end again", () => {
    let lexed = 0;
    const reader = createBlockReader((text) => {
      lexed += text.length;
      return lexMarkdown(text);
    });
    const first = reader.read(STREAM_FIXTURE);
    lexed = 0;
    const second = reader.read(`${STREAM_FIXTURE} More.`);
    expect(second[0]).toBe(first[0]);
    expect(lexed).toBeLessThan(200);
  });

  it("starts over when the text is replaced or a link definition appears", () => {
    const reader = createBlockReader();
    reader.read("First paragraph.\n\nSecond paragraph.");
    expect(strip(reader.read("Other text.\n\nMore"))).toBe(strip(lexMarkdown("Other text.\n\nMore")));
    const withDef = "See [docs][d].\n\nMore text.\n\n[d]: https://example.com";
    expect(strip(reader.read(withDef))).toBe(strip(lexMarkdown(withDef)));
  });

  it("gives the whole text's reading at every length when nesting past the bound is escaped", () => {
    const deep = (mark: string) => Array.from({ length: 16 }, (_, i) => `${"  ".repeat(i)}${mark} level ${i}`).join("\n");
    const text = `Intro.\n\n${">".repeat(20)} quoted\n\nMiddle.\n\n${deep("-")}\n\n${deep("1.")}\n\nAfter **all**.\n\n> end`;
    const reader = createBlockReader();
    for (let n = 1; n <= text.length; n++)
      expect(strip(reader.read(text.slice(0, n))), `at ${n} characters`).toBe(strip(lexMarkdown(text.slice(0, n))));
  });

  it("handles an unclosed fence and an unclosed table at every length", () => {
    const text = "Intro.\n\n| a | b |\n|---|---|\n| 1 | 2\n\n```js\nconst x = 1;\nconsole.log(x)";
    const reader = createBlockReader();
    for (let n = 1; n <= text.length; n++) expect(strip(reader.read(text.slice(0, n)))).toBe(strip(lexMarkdown(text.slice(0, n))));
  });
});

const render = (content: string, props: Record<string, unknown> = {}) =>
  renderToStaticMarkup(<AIResponseRenderer content={content} variant="overlay" overlayTone="dark" {...props} />);

describe("the structured rendering", () => {
  it("shows HTML as text and never as markup", () => {
    const html = render('**Note** <img src=x onerror="alert(1)"> <script>alert(2)</script>\n\n<div onclick="x()">block</div>');
    expect(html).not.toMatch(/<img|<script|<div onclick/);
    expect(html).toContain("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
    expect(html).toContain("&lt;script&gt;");
    expect(html).toContain("&lt;div onclick=&quot;x()&quot;&gt;block&lt;/div&gt;");
  });

  it.each([
    ["[x](javascript:alert(1))", null],
    ["[x](JaVaScRiPt:alert(1))", null],
    ["[x](data:text/html,hi)", null],
    ["[x](vbscript:msgbox)", null],
    ["<javascript:alert(1)>", null],
    ["[x](https://example.com/a?b=1)", "https://example.com/a?b=1"],
    ["[x](mailto:me@example.com)", "mailto:me@example.com"],
    ["www.example.com", "http://www.example.com"],
  ])("link %s opens %s", (markdown, href) => {
    const html = render(`**Link:** ${markdown}`);
    const hrefs = [...html.matchAll(/href="([^"]*)"/g)].map((m) => m[1].replaceAll("&amp;", "&"));
    expect(hrefs).toEqual(href ? [href] : []);
  });

  it("never loads an image", () => {
    expect(render("**Look** ![diagram](https://tracker.example/p.png)")).not.toContain("<img");
  });

  it.each([
    ["a fence without a language is JavaScript", "```\nlet a = 1;\n```", 'data-language="javascript"'],
    ["a language is taken from the fence", "```Python title\nx = 1\n```", 'data-language="python"'],
    ["an inline span stays inline", "Call `run()` twice.", '<code class="inline-code">run()</code>'],
    ["the copy button", "```\nx\n```", 'aria-label="Copy code"'],
    ["the overlay surface", "```\nx\n```", "ai-code-block relative group ai-code-block--overlay-surface"],
    ["a task list", "- [x] done", 'type="checkbox"'],
    ["entities decode", "**a** &amp; &lt;b&gt; &#x1F600;", "a</strong> &amp; &lt;b&gt; 😀"],
  ])("%s", (_what, content, expected) => {
    expect(render(content)).toContain(expected);
  });

  it("sets the overlay's code-surface variables, and none in the workspace", () => {
    const surface = { "--movra-code-block-bg": "rgba(58, 46, 34, 0.680)" } as CSSProperties;
    const html = render("x", { overlayTone: "dark", codeSurface: surface });
    expect(html).toContain("--movra-code-block-bg:rgba(58, 46, 34, 0.680)");
    expect(html).toContain('class="ai-response-render ai-response-render--overlay"');
    const workspace = render("x", { variant: "workspace", codeSurface: surface });
    expect(workspace).toContain('class="ai-response-render"');
    expect(workspace).not.toContain("--movra-code-block-bg");
  });

  it.each([
    ["a fence that never closes", `Intro\n\n\`\`\`js\n${"let x = 1;\n".repeat(50)}`],
    ["a table that never closes", "| a | b |\n|---|---|\n| 1 |"],
    ["a single 20,000-character line of code", `\`\`\`\n${"x".repeat(20000)}\n\`\`\``],
    ["a 100 KB answer", `## Title\n\n${"Some **bold** text and `code`.\n\n- item\n\n".repeat(2600)}`],
    ["lone marks", "** __ ``` | --- > # [ ]( <"],
  ])("renders %s", { timeout: 60_000 }, (_what, content) => {
    expect(() => render(content, { mode: "coding" })).not.toThrow();
  });
});

/** List items nested up to `depth` levels and back to the margin, again and again, to `size` characters. */
function nestedList(size: number, depth: number): string {
  const lines: string[] = [];
  for (let length = 0, i = 0; length < size; i++) {
    const line = `${"  ".repeat(i % depth)}- item ${i} of the plan`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join("\n");
}

const count = (html: string, tag: string) => html.split(tag).length - 1;

describe("hostile answers", () => {
  it.each([
    ["20 KB of nested quotes", `${">".repeat(20_000)} deep`, "<blockquote", ">".repeat(100).replaceAll(">", "&gt;")],
    ["nested quotes with spaces", `${"> ".repeat(8_000)}deep`, "<blockquote", "&gt; &gt; &gt; &gt;"],
    ["a list nested 300 deep", nestedList(60_000, 300).slice(0, 25_000), "<ul", "item 120 of the plan"],
    ["quotes and lists in turn", `${"> - ".repeat(4_000)}x`, "<blockquote", "&gt; - &gt; -"],
    ["numbered items in numbered items", `${"1. ".repeat(6_000)}x`, "<ol", "1. 1. 1."],
  ])("%s: nesting stops at the bound and the rest shows as text", (_what, content, tag, shown) => {
    const html = render(content, { mode: "coding" });
    expect(count(html, tag)).toBeGreaterThan(0);
    expect(count(html, tag)).toBeLessThanOrEqual(MAX_NESTING);
    expect(html).toContain(shown);
  });

  it("shows an inline run past the limit with its marks as text", () => {
    const html = render(`**Note**\n\n${"*a".repeat(3_000)}`);
    expect(html).not.toContain("<em");
    expect(html).toContain("*a*a*a");
  });

  it("reads a bounded end of a growing answer on each update", () => {
    // A stream of nested list items (the block never finishes) in small pieces.
    const answer = nestedList(120_000, 8);
    let most = 0;
    const reader = createBlockReader((text) => {
      most = Math.max(most, text.length);
      return lexMarkdown(text);
    });
    let last: ReturnType<typeof reader.read> = [];
    for (let n = 1_500; n < answer.length + 1_500; n += 1_500) last = reader.read(answer.slice(0, n));
    expect(most).toBeLessThanOrEqual(LIVE_TAIL_LIMIT);
    // Nothing is lost: what is not read as markdown is there as text.
    const plain = last.at(-1);
    expect(plain?.type).toBe("plain");
    expect(answer.endsWith(plain?.raw ?? "?")).toBe(true);
  });

  it("reads a finished 355 KB answer as markdown up to the limit and shows the rest as text", () => {
    const answer = nestedList(355_000, 8);
    let lexed = 0;
    const tokens = createBlockReader((text) => {
      lexed += text.length;
      return lexMarkdown(text);
    }).read(answer);
    expect(lexed).toBeLessThanOrEqual(STRUCTURED_LIMIT);
    expect(answer.endsWith(tokens.at(-1)?.raw ?? "?")).toBe(true);
    const html = render(answer, { mode: "coding" });
    expect(html).toContain("ai-md-plain");
    expect(html).toContain(answer.slice(-30));
  });

  it("chooses the rendering of a 300 KB line with one pipe in linear time", () => {
    expect(chooseRendering(`|${"a".repeat(300_000)}`)).toBe("prose");
    expect(chooseRendering(`|${"a".repeat(300_000)}|\n|---|`)).toBe("structured");
  });
});

describe("helpers", () => {
  it.each([
    ["java\tscript:alert(1)", null],
    [" https://ok.example", "https://ok.example"],
    ["/relative", null],
    ["", null],
  ])("safeHref(%j)", (href, expected) => {
    expect(safeHref(href)).toBe(expected);
  });

  it("decodes references but not unknown names", () => {
    expect(decodeEntities("&amp;&bogus;&#0;&#65;")).toBe("&&bogus;\ufffdA");
  });
});
