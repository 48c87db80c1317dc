/**
 * The local answer composer: a deterministic stand-in for the service's AI models. It answers from
 * the focus question, the transcript, the resume and whether screenshots were attached, and says
 * plainly that it is the local composer. Same request, same text.
 */
export interface AnswerRequest {
  recentTranscript?: string;
  focusQuestion?: string;
  answerModel?: string;
  company?: string;
  role?: string;
  jd?: string;
  resume?: string;
  parsedResume?: {
    basics?: { name?: string; headline?: string };
    work?: Array<{ company?: string; role?: string; dates?: string; bullets?: string[] }>;
    skills?: string[];
    projects?: Array<{ name?: string; stack?: string[]; bullets?: string[] }>;
  } | null;
  customPrompt?: string;
  projectContext?: string;
  interviewType?: string;
  preferredLanguage?: string;
  screenshots?: string[];
  extraContext?: string;
  category?: string;
  qaHistory?: Array<{ q?: string; a?: string }>;
  sessionHistory?: Array<{ q?: string; a?: string }>;
  pinnedQuestions?: string[];
}

export type AnswerMode = "coding" | "system-design" | "behavioral" | "small-talk" | "clarification" | "standard";

const str = (v: unknown, max = 20_000) => (typeof v === "string" ? v.slice(0, max) : "");

export const LABEL = "_Local composer (Movra devstack) — a deterministic stand-in, not an AI model._";

export function detectMode(focus: string, category: string, screenshots: number): AnswerMode {
  if (category === "system-design") return "system-design";
  if (category === "behavioral") return "behavioral";
  const f = focus.toLowerCase();
  if (
    /\b(write|implement|code|coding|function|algorithm|reverse|sort|array|linked list|binary|tree|hash ?map|complexity|leetcode|debounce|palindrome|fizzbuzz|string|recursion|sql query)\b/.test(
      f,
    )
  )
    return "coding";
  if (/\b(design|architect|architecture|scal(e|able|ing)|system|throughput|rate limiter|distributed)\b/.test(f)) return "system-design";
  if (
    /\b(tell me about (yourself|a time)|describe a (time|situation)|conflict|challenge|weakness|strength|walk me through|your (background|experience)|proud)\b/.test(
      f,
    )
  )
    return "behavioral";
  if (/^(hi|hello|hey|good (morning|afternoon|evening)|how are you|nice to meet)/.test(f.trim())) return "small-talk";
  if (!focus && screenshots > 0) return "coding";
  if (focus.split(/\s+/).filter(Boolean).length < 3) return "clarification";
  return "standard";
}

function lastInterviewerLine(transcript: string): string {
  const lines = transcript
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean);
  for (let i = lines.length - 1; i >= 0; i--) {
    const m = /^(?:\[[^\]]*\]\s*)?(interviewer)\s*:\s*(.+)$/i.exec(lines[i]);
    if (m) return m[2];
  }
  return lines.at(-1) ?? "";
}

function codeFor(focus: string, language: string): { lang: string; code: string } {
  const f = focus.toLowerCase();
  const py = /python/.test(f) || /python/i.test(language);
  if (/reverse/.test(f) && /(linked list|list)/.test(f)) {
    return py
      ? {
          lang: "python",
          code: "def reverse_list(head):\n    prev = None\n    while head:\n        head.next, prev, head = prev, head, head.next\n    return prev",
        }
      : {
          lang: "typescript",
          code: "function reverseList(head: ListNode | null): ListNode | null {\n  let prev: ListNode | null = null;\n  while (head) {\n    const next = head.next;\n    head.next = prev;\n    prev = head;\n    head = next;\n  }\n  return prev;\n}",
        };
  }
  if (/debounce/.test(f)) {
    return {
      lang: "typescript",
      code: "function debounce<T extends unknown[]>(fn: (...args: T) => void, ms: number) {\n  let timer: ReturnType<typeof setTimeout> | undefined;\n  return (...args: T) => {\n    clearTimeout(timer);\n    timer = setTimeout(() => fn(...args), ms);\n  };\n}",
    };
  }
  if (/palindrome/.test(f)) {
    return py
      ? {
          lang: "python",
          code: "def is_palindrome(s: str) -> bool:\n    t = [c.lower() for c in s if c.isalnum()]\n    return t == t[::-1]",
        }
      : {
          lang: "typescript",
          code: 'function isPalindrome(s: string): boolean {\n  const t = s.toLowerCase().replace(/[^a-z0-9]/g, "");\n  return t === [...t].reverse().join("");\n}',
        };
  }
  if (/two sum|pair.*sum|sum.*pair/.test(f)) {
    return {
      lang: "typescript",
      code: "function twoSum(nums: number[], target: number): [number, number] | null {\n  const seen = new Map<number, number>();\n  for (let i = 0; i < nums.length; i++) {\n    const j = seen.get(target - nums[i]);\n    if (j !== undefined) return [j, i];\n    seen.set(nums[i], i);\n  }\n  return null;\n}",
    };
  }
  return py
    ? {
        lang: "python",
        code: "def solve(items):\n    # One pass, constant extra space where possible.\n    result = []\n    for item in items:\n        result.append(item)\n    return result",
      }
    : {
        lang: "typescript",
        code: "function solve<T>(items: T[]): T[] {\n  // One pass over the input; keep the state minimal.\n  const result: T[] = [];\n  for (const item of items) result.push(item);\n  return result;\n}",
      };
}

export function composeAnswer(body: AnswerRequest): { mode: AnswerMode; text: string; focus: string } {
  const transcript = str(body.recentTranscript, 8000);
  const shots = Array.isArray(body.screenshots) ? body.screenshots.filter((s) => typeof s === "string" && s.trim()).length : 0;
  let focus = str(body.focusQuestion, 2000).trim() || lastInterviewerLine(transcript);
  if (!focus && shots) focus = "Solve the problem shown in the screenshot";
  const mode = detectMode(focus, str(body.category), shots);
  const resume = body.parsedResume && typeof body.parsedResume === "object" ? body.parsedResume : undefined;
  const name =
    str(resume?.basics?.name, 80).trim() ||
    str(body.resume, 4000)
      .split("\n")
      .map((l) => l.trim())
      .find(Boolean)
      ?.slice(0, 80) ||
    "";
  const work = Array.isArray(resume?.work) ? resume!.work.slice(0, 8) : [];
  const skills = Array.isArray(resume?.skills) ? resume!.skills.filter((s) => typeof s === "string").slice(0, 6) : [];
  const company = str(body.company, 120).trim();
  const role = str(body.role, 120).trim();
  const out: string[] = [LABEL, ""];
  if (focus) out.push(`**Question:** ${focus}`, "");
  switch (mode) {
    case "coding": {
      const { lang, code } = codeFor(focus, str(body.preferredLanguage));
      out.push("Here’s a clean approach — one pass, no surprises:", "", "```" + lang, code, "```", "");
      out.push(
        "- **Time:** O(n) — each element is visited once.",
        "- **Space:** O(1) extra, apart from the output.",
        "- Edge cases: empty input, a single element, very large inputs.",
      );
      break;
    }
    case "system-design":
      out.push(
        "1. **Clarify** the requirements: users, read/write ratio, latency targets, consistency needs.",
        "2. **API and data model** first; then a stateless service tier behind a load balancer.",
        "3. **Storage:** a primary database with replicas; a cache (e.g. Redis) for hot reads.",
        "4. **Scale:** partition by a stable key, queue slow work, make writes idempotent.",
        "5. **Operate:** metrics, tracing, rate limits and graceful degradation — trade-offs stated out loud.",
      );
      break;
    case "behavioral": {
      const who = name ? `I’m ${name}` : "I’m the candidate";
      const roles = work
        .filter((w) => w && (w.company || w.role))
        .map((w) => `${str(w.role, 80) || "engineer"} at ${str(w.company, 80) || "a previous employer"}`);
      out.push(`${who}${role ? `, interviewing for ${role}` : ""}${company ? ` at ${company}` : ""}.`);
      if (roles.length) out.push("", `Most recently: ${roles.join("; ")}.`);
      out.push(
        "",
        "**Situation** — a concrete moment with real stakes.",
        "**Task** — what I owned.",
        "**Action** — the two or three decisions that mattered.",
        "**Result** — the measurable outcome, and what I’d repeat.",
      );
      if (skills.length) out.push("", `Strengths I lean on: ${skills.join(", ")}.`);
      break;
    }
    case "small-talk":
      out.push("Thanks — doing well, and glad to be here. I’m looking forward to the conversation.");
      break;
    case "clarification":
      out.push("Could you say a little more about what you’d like me to focus on? I want to answer the right question.");
      break;
    default:
      out.push(
        `In short: ${focus ? focus.replace(/\?+$/, "") : "it depends on the context"} — here’s how I’d frame it.`,
        "",
        "- Start with the core idea and a one-line definition.",
        "- Give a concrete example from real work.",
        "- Close with the trade-off and when I’d choose differently.",
      );
  }
  const context: string[] = [];
  if (shots) context.push(`${shots} screenshot${shots > 1 ? "s" : ""} attached`);
  if (transcript) context.push(`${transcript.length} characters of transcript`);
  if (str(body.resume)) context.push("resume provided");
  if (str(body.answerModel)) context.push(`requested model: ${str(body.answerModel, 40)}`);
  out.push("", `— context: ${context.length ? context.join(" · ") : "none"} ✓`);
  return { mode, text: out.join("\n"), focus };
}
