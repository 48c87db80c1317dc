// Process facts read from /proc: descendants and proportional memory.
import { readFileSync, readdirSync } from "node:fs";

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { ppid: Number(fields[1]) };
}

export function descendants(root) {
  const children = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const { ppid } = stat(d);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch {}
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

/** Summed PSS of a process and all its descendants, in MB. */
export function treePssMb(root) {
  let kb = 0;
  for (const pid of descendants(root)) {
    try {
      kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    } catch {}
  }
  return kb / 1024;
}

export function findProcess(match) {
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, "latin1").split("\0");
      if (match(cmd, Number(d))) return Number(d);
    } catch {}
  }
  return null;
}

/** The pids of every process started with this environment entry (a desktop's own runtime folder). */
export function processesWith(tag) {
  const pids = [];
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d) || Number(d) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${d}/environ`, "latin1").split("\0").includes(tag)) pids.push(Number(d));
    } catch {}
  }
  return pids;
}

/** User plus system CPU time of each of these processes so far, in clock ticks (1/100 s), by name. */
function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/stat`, "latin1");
      const name = text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      ticks.set(name, (ticks.get(name) ?? 0) + Number(fields[11]) + Number(fields[12]));
    } catch {}
  }
  return ticks;
}

/**
 * Per cent of one core the processes `pidsOf()` names used over `seconds`, in all and by
 * process name: CPU time, not wall-clock, so other work on the machine changes it little.
 */
export async function cpuShare(pidsOf, seconds) {
  const pids = pidsOf();
  const before = cpuTicks(pids);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const wall = (performance.now() - t0) / 1000;
  const byName = {};
  let total = 0;
  for (const [name, ticks] of cpuTicks(pids)) {
    const share = (ticks - (before.get(name) ?? 0)) / wall;
    byName[name] = share;
    total += share;
  }
  return { total, byName };
}
