// ./movra bench: every benchmark, printed as a table per area.
import { benchHost } from "./host.mjs";

const only = process.argv[2];
const suites = { host: benchHost };

for (const [name, run] of Object.entries(suites)) {
  if (only && only !== name) continue;
  console.log(`\n== ${name}`);
  try {
    const figures = await run();
    for (const [k, v] of Object.entries(figures)) console.log(`${k.padEnd(48)} ${v}`);
  } catch (e) {
    console.log(`failed: ${e.stack ?? e}`);
    process.exitCode = 1;
  }
}
