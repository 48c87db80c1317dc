// A 10 KB answer as the service writes them for a coding question: prose, a list, a code
// block and a table.

const code = [
  "```typescript",
  "// LRU cache with O(1) get and put: a map keeps insertion order.",
  "export class LruCache<K, V> {",
  "  private readonly entries = new Map<K, V>();",
  "  constructor(private readonly capacity: number) {",
  '    if (capacity <= 0) throw new RangeError("capacity must be positive");',
  "  }",
  "",
  "  get(key: K): V | undefined {",
  "    const value = this.entries.get(key);",
  "    if (value === undefined) return undefined;",
  "    this.entries.delete(key);",
  "    this.entries.set(key, value); // most recent last",
  "    return value;",
  "  }",
  "",
  "  put(key: K, value: V): void {",
  "    if (this.entries.has(key)) this.entries.delete(key);",
  "    else if (this.entries.size >= this.capacity) {",
  "      const oldest = this.entries.keys().next().value as K;",
  "      this.entries.delete(oldest);",
  "    }",
  "    this.entries.set(key, value);",
  "  }",
  "}",
  "```",
].join("\n");

const paragraph =
  "The cache answers reads in constant time because the map gives direct access by key, and eviction is constant time because the " +
  "oldest entry is always the first one the map yields. Under contention, a single lock around both operations keeps it simple; " +
  "a striped design only pays off when profiles show the lock hot.";

const section = (title: string, n: number) => [`### ${title}`, "", ...Array.from({ length: n }, () => `${paragraph}\n`)];

export const benchAnswer = [
  "## Approach",
  "",
  paragraph,
  "",
  "1. **Data structure** — a `Map` that keeps insertion order, so the least recently used key comes first.",
  "2. **Reads** move the key to the end: delete, then set again.",
  "3. **Writes** evict the first key once the cache is full.",
  "",
  code,
  "",
  ...section("Why a map", 3),
  "| Operation | Time | Space |",
  "|:--|:--:|--:|",
  "| `get` | O(1) | O(1) |",
  "| `put` | O(1) | O(1) |",
  "| eviction | O(1) | O(1) |",
  "",
  ...section("Concurrency", 4),
  "- Keep one lock around `get` and `put`.",
  "- Measure before striping the cache.",
  "- Expire entries lazily, on read.",
  "",
  ...section("Testing it", 4),
  ...section("Trade-offs", 4),
  "> In the interview, say the complexity first, then the code.",
].join("\n");
