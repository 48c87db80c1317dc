// Key terms bias the interviewer's recognition toward the interview's vocabulary: the
// stack the questions are usually about, the candidate's name, the role, the company and
// the resume's skills and projects. Only terms that read like words are sent.

export const MAX_KEYTERMS = 35;
const MIN_TERM_CHARS = 2;
const MAX_TERM_CHARS = 40;
const MAX_TERM_WORDS = 3;
const MAX_NAME_WORDS = 4;
const MIN_LETTER_SHARE = 0.6;
/** Skills and projects of the resume that are offered, in resume order. */
export const RESUME_SKILLS_USED = 12;
export const RESUME_PROJECTS_USED = 6;

export const BUILT_IN_KEYTERMS = [
  "let",
  "const",
  "var",
  "async",
  "await",
  "promise",
  "closure",
  "hoisting",
  "scope",
  "JavaScript",
  "TypeScript",
  "Angular",
  "React",
  "Vue",
  "RxJS",
  "Node.js",
  "Observable",
  "subscribe",
  "Subject",
  "decorator",
  "directive",
  "middleware",
  "interface",
  "schema",
  "mutation",
  "endpoint",
] as const;

export interface KeytermSources {
  candidateName?: string;
  role?: string;
  company?: string;
  topSkills?: readonly string[];
  projectNames?: readonly string[];
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const isAsciiLetter = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z");

/** The term as it is sent, or null when it does not read like a word or a short phrase. */
function filterTerm(raw: unknown): string | null {
  if (typeof raw !== "string") return null;
  const term = collapse(raw);
  if (term.length < MIN_TERM_CHARS || term.length > MAX_TERM_CHARS || !isAsciiLetter(term[0])) return null;
  let letters = 0;
  for (const c of term) if (isAsciiLetter(c)) letters++;
  if (letters < MIN_LETTER_SHARE * term.length) return null;
  const words = term.split(" ");
  if (words.length > MAX_TERM_WORDS) return null;
  // Several words in capitals are a heading or an acronym soup, not a name.
  if (words.length > 1 && /^[A-Z0-9\s]+$/.test(term)) return null;
  return term;
}

/** A name written in capitals becomes "Jane Doe"; otherwise it is taken as written. */
function nameTerm(raw: unknown): string | null {
  if (typeof raw !== "string") return null;
  let name = collapse(raw);
  if (/^[A-Z\s]+$/.test(name))
    name = name.toLowerCase().replace(/(^|\s)([a-z])/g, (_m, space: string, c: string) => space + c.toUpperCase());
  if (name.length < MIN_TERM_CHARS || name.length > MAX_TERM_CHARS || name.split(" ").length > MAX_NAME_WORDS) return null;
  return name;
}

export function deriveKeyterms(sources: KeytermSources = {}): string[] {
  const terms = new Set<string>();
  const add = (raw: unknown) => {
    const term = filterTerm(raw);
    if (term !== null && terms.size < MAX_KEYTERMS) terms.add(term);
  };
  BUILT_IN_KEYTERMS.forEach(add);
  // The name is checked by its own rule and added even to a full set.
  const name = nameTerm(sources.candidateName);
  if (name !== null) terms.add(name);
  add(sources.role);
  add(sources.company);
  (sources.topSkills ?? []).forEach(add);
  (sources.projectNames ?? []).forEach(add);
  return [...terms].slice(0, MAX_KEYTERMS);
}

/** What the parsed resume contributes; `identity` tells one resume from another for the cache. */
export interface ResumeKeyterms {
  identity: string;
  candidateName?: string;
  skills?: readonly string[];
  projectNames?: readonly string[];
}

/** Key terms per resume, role and company, worked out once for the page's lifetime. */
export function createKeytermCache() {
  const cache = new Map<string, string[]>();
  return (resume: ResumeKeyterms | null | undefined, role: string, company: string): string[] => {
    const key = JSON.stringify([resume?.identity ?? "", role, company]);
    let terms = cache.get(key);
    if (!terms) {
      terms = deriveKeyterms({
        candidateName: resume?.candidateName,
        role,
        company,
        topSkills: resume?.skills?.slice(0, RESUME_SKILLS_USED),
        projectNames: resume?.projectNames?.slice(0, RESUME_PROJECTS_USED),
      });
      cache.set(key, terms);
    }
    return terms;
  };
}
