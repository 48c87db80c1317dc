// The candidate's resume as structure: a fast, rule-based reading of plain resume text.
// The service gets the raw text as well, so this only has to be good enough for stories
// told from the resume and for the speech recogniser's key terms.

export interface ResumeBasics {
  name?: string;
  email?: string;
  phone?: string;
  links?: string[];
  headline?: string;
}

export interface ResumeWork {
  company: string;
  role: string;
  dates?: string;
  bullets: string[];
}

export interface ResumeEducation {
  school: string;
  degree?: string;
  dates?: string;
  details?: string;
}

export interface ResumeProject {
  name: string;
  stack?: string[];
  bullets: string[];
}

export interface ParsedResume {
  basics: ResumeBasics;
  work: ResumeWork[];
  education: ResumeEducation[];
  skills: string[];
  projects: ResumeProject[];
  certifications: string[];
  raw: string;
}

export const RESUME_LIMITS = {
  links: 6,
  work: 8,
  education: 5,
  skills: 60,
  projects: 8,
  certifications: 12,
  headingChars: 60,
} as const;

type Section = "header" | "summary" | "experience" | "education" | "skills" | "projects" | "certifications";

// In the order they are tried; the first that matches wins.
const HEADINGS: [Exclude<Section, "header">, RegExp][] = [
  ["summary", /^(?:summary|profile|about|objective)\b/i],
  ["experience", /^(?:experience|work\s+experience|professional\s+experience|employment)\b/i],
  ["education", /^(?:education|academic)/i],
  ["skills", /^(?:skills|technical\s+skills|technologies|tech\s+stack)\b/i],
  ["projects", /^(?:projects|side\s+projects|personal\s+projects|notable\s+projects)\b/i],
  ["certifications", /^(?:certifications?|licenses?|courses?|awards?)/i],
];

// Runs are bounded (a mailbox name of at most 64, a domain label of at most 63 characters) so
// that a long unbroken run of text, such as pasted image data, cannot make matching quadratic.
const EMAIL = /[A-Za-z0-9_.+-]{1,64}@[A-Za-z0-9_-]{1,63}\.[A-Za-z0-9_.-]+/;
const EMAILS = new RegExp(EMAIL.source, "g");
const PHONE = /\+?\d[\d\s().-]{7,24}\d/;
const LINKS = /\b(?:(?:https?:\/\/|www\.)[^\s,|]+|[A-Za-z0-9_-]{1,63}\.(?:com|dev|io|net|org|ai|co)[^\s,|]*)/gi;
const DATE = /(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]{0,10}\.?\s*\d{4}|\b(?:19|20)\d{2}\b|present|current/i;
const SEPARATOR = /\s+[—–\-|]\s+|,\s+/;
const DASH_BETWEEN_SPACES = /\s[—–\-|]\s/;
const BULLET = /^[•\-*·▪◦]\s*/;
const STARTS_CAPITAL = /^[A-Z]/;
const SCHOOL_WORD = /\b(?:university|college|institute|school)\b/i;

function headingOf(line: string): Exclude<Section, "header"> | null {
  const t = line.trim();
  if (t === "" || t.length > RESUME_LIMITS.headingChars) return null;
  for (const [section, re] of HEADINGS) if (re.test(t)) return section;
  return null;
}

const firstDate = (line: string) => DATE.exec(line)?.[0];
const pieces = (line: string) =>
  line
    .split(SEPARATOR)
    .map((p) => p.trim())
    .filter((p) => p !== "");
const bulletsOf = (lines: string[]) => lines.map((l) => l.replace(BULLET, "").trim()).filter((l) => l.length > 2);

/** Non-blank lines in blocks: a blank line ends a block, `starts` begins the next one. */
function blocks(lines: string[], starts: (line: string) => boolean): string[][] {
  const out: string[][] = [];
  let current: string[] = [];
  for (const raw of lines) {
    const line = raw.trim();
    if (line === "") {
      if (current.length) out.push(current);
      current = [];
      continue;
    }
    if (current.length && starts(line)) {
      out.push(current);
      current = [];
    }
    current.push(line);
  }
  if (current.length) out.push(current);
  return out;
}

function basicsOf(header: string[]): ResumeBasics {
  const lines = header.map((l) => l.trim()).filter((l) => l !== "");
  const joined = header.join(" ");
  const basics: ResumeBasics = {};
  const name = lines.find((l) => !EMAIL.test(l));
  if (name) basics.name = name;
  const email = EMAIL.exec(joined)?.[0];
  if (email) basics.email = email;
  const phone = PHONE.exec(joined)?.[0].trim();
  if (phone) basics.phone = phone;
  // An e-mail's domain is not a link of its own.
  basics.links = (joined.replace(EMAILS, " ").match(LINKS) ?? []).slice(0, RESUME_LIMITS.links);
  const headline = lines.slice(1).find((l) => !EMAIL.test(l) && !PHONE.test(l) && l.length < 100);
  if (headline) basics.headline = headline;
  return basics;
}

function workOf(lines: string[]): ResumeWork[] {
  const starts = (l: string) => STARTS_CAPITAL.test(l) && (DATE.test(l) || DASH_BETWEEN_SPACES.test(l));
  const out: ResumeWork[] = [];
  for (const block of blocks(lines, starts)) {
    const head = pieces(block[0]);
    const company = head[0] ?? "";
    const role = head[1] ?? head[0] ?? "";
    if (!company && !role) continue;
    const dates = firstDate(block[0]);
    out.push({ company, role, ...(dates ? { dates } : {}), bullets: bulletsOf(block.slice(1)) });
    if (out.length === RESUME_LIMITS.work) break;
  }
  return out;
}

function educationOf(lines: string[]): ResumeEducation[] {
  const starts = (l: string) => STARTS_CAPITAL.test(l) && (DATE.test(l) || SCHOOL_WORD.test(l));
  const out: ResumeEducation[] = [];
  for (const block of blocks(lines, starts)) {
    const head = pieces(block[0]);
    const dates = firstDate(block[0]);
    const details = block.slice(1).join(" ");
    out.push({
      school: head[0] ?? block[0],
      ...(head[1] ? { degree: head[1] } : {}),
      ...(dates ? { dates } : {}),
      ...(details ? { details } : {}),
    });
    if (out.length === RESUME_LIMITS.education) break;
  }
  return out;
}

// Each line is a list of its own: joined with spaces, the last item of one line and the
// first of the next would run together ("C TypeScript").
function skillsOf(lines: string[]): string[] {
  const seen = new Set<string>();
  for (const piece of lines
    .join(",")
    .replace(/\s+/g, " ")
    .split(/[,|•·/]/)) {
    const skill = piece.trim();
    if (skill.length >= 2 && skill.length <= 40) seen.add(skill);
    if (seen.size === RESUME_LIMITS.skills) break;
  }
  return [...seen];
}

// A dash inside a word ("Real-time") belongs to the name; a dash between words separates.
const NAME_END = /[—–|]|(?<!\w)-|-(?!\w)/;

function projectsOf(lines: string[]): ResumeProject[] {
  const starts = (l: string) => STARTS_CAPITAL.test(l) && !BULLET.test(l);
  const out: ResumeProject[] = [];
  for (const block of blocks(lines, starts)) {
    const first = block[0];
    const paren = /\(([^)]*)\)/.exec(first);
    const stack = paren?.[1]
      .split(/[,/|]/)
      .map((s) => s.trim())
      .filter((s) => s !== "");
    const bare = (paren ? first.replace(paren[0], "") : first).trim();
    const cut = NAME_END.exec(bare);
    const name = (cut ? bare.slice(0, cut.index) : bare).trim() || first;
    out.push({ name, ...(stack ? { stack } : {}), bullets: bulletsOf(block.slice(1)) });
    if (out.length === RESUME_LIMITS.projects) break;
  }
  return out;
}

function certificationsOf(lines: string[]): string[] {
  const out: string[] = [];
  for (const line of lines) {
    const c = line.replace(BULLET, "").trim();
    if (c.length >= 3 && c.length <= 140) out.push(c);
    if (out.length === RESUME_LIMITS.certifications) break;
  }
  return out;
}

/** Never fails: text that matches no rule ends up in `raw` only. */
export function parseResume(text?: string | null): ParsedResume {
  const raw = (text ?? "").trim();
  const parsed: ParsedResume = {
    basics: {},
    work: [],
    education: [],
    skills: [],
    projects: [],
    certifications: [],
    raw,
  };
  if (raw === "") return parsed;
  const sections: Record<Section, string[]> = {
    header: [],
    summary: [],
    experience: [],
    education: [],
    skills: [],
    projects: [],
    certifications: [],
  };
  let current: Section = "header";
  for (const line of raw.split("\n")) {
    const kept = line.trimEnd();
    const heading = headingOf(kept);
    if (heading) current = heading;
    else sections[current].push(kept);
  }
  parsed.basics = basicsOf(sections.header);
  parsed.work = workOf(sections.experience);
  parsed.education = educationOf(sections.education);
  parsed.skills = skillsOf(sections.skills);
  parsed.projects = projectsOf(sections.projects);
  parsed.certifications = certificationsOf(sections.certifications);
  return parsed;
}

/** A short identity of a resume text: its length and a 32-bit hash (times 33 plus each code unit). */
export function resumeCacheKey(text: string): string {
  if (!text) return "empty";
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (Math.imul(hash, 33) + text.charCodeAt(i)) | 0;
  return `r${text.length}-${(hash >>> 0).toString(36)}`;
}

export interface ParsedResumeCache {
  /** The parsed resume of a text, parsed once per distinct text; null for an empty text. */
  get(text: string | null | undefined): ParsedResume | null;
}

export function createParsedResumeCache(): ParsedResumeCache {
  const byKey = new Map<string, { text: string; parsed: ParsedResume }>();
  // Every request asks for the same text again; that needs no pass over it at all.
  let last: { text: string; parsed: ParsedResume } | null = null;
  return {
    get(text) {
      if (!text || text.trim() === "") return null;
      if (last?.text === text) return last.parsed;
      const key = resumeCacheKey(text);
      let hit = byKey.get(key);
      // Two texts may share a key; the text itself decides.
      if (!hit || hit.text !== text) {
        hit = { text, parsed: parseResume(text) };
        byKey.set(key, hit);
      }
      last = hit;
      return hit.parsed;
    },
  };
}

/** This window's cache, shared by answers, prefetches, warm-ups and the capture controller. */
export const parsedResumeCache = createParsedResumeCache();

export interface ResumeKeytermSources {
  candidateName?: string;
  topSkills: string[];
  projectNames: string[];
}

/**
 * What the resume gives the speech recogniser's key terms (`deriveKeyterms`): the
 * candidate's name, the first 12 skills and the names of the first 6 projects.
 */
export function resumeKeytermSources(parsed: ParsedResume | null | undefined): ResumeKeytermSources {
  const name = parsed?.basics.name?.trim();
  return {
    ...(name ? { candidateName: name } : {}),
    topSkills: (parsed?.skills ?? []).slice(0, 12),
    projectNames: (parsed?.projects ?? []).slice(0, 6).map((p) => p.name),
  };
}

/**
 * What the speech recogniser's key terms take from a resume text, with the text's identity
 * for their cache; null without a resume.
 */
export function resumeSpeechTerms(
  text: string | null | undefined,
): { identity: string; candidateName?: string; skills: string[]; projectNames: string[] } | null {
  const parsed = parsedResumeCache.get(text);
  if (!parsed || !text) return null;
  const { topSkills, ...rest } = resumeKeytermSources(parsed);
  return { identity: resumeCacheKey(text), ...rest, skills: topSkills };
}
