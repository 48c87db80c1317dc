import { describe, expect, it } from "vitest";
import { createParsedResumeCache, parseResume, resumeCacheKey, resumeKeytermSources, resumeSpeechTerms } from "./resume";

const RESUME = `Jane Doe
jane.doe@example.com | +1 (555) 123-4567 | github.com/janedoe | https://jane.dev/cv
Staff engineer building payment systems

Summary
Experienced leader in payments, ten years of backend work.

Experience
Acme Corp — Senior Engineer, Jan 2020 – Present
• Led the ledger rewrite, cutting reconciliation time by 80%
- Mentored six engineers
Initech | Engineer | 2016 - 2019
* Built the billing pipeline
* ok

Educational background
State University, BSc Computer Science, 2012 – 2016
Graduated with honours
Dean's list

Technical Skills
Java, Go, SQL, C
TypeScript / React | Kafka • Postgres · Java

Projects
Chat App (React, Node) - realtime messaging
- Websocket fan-out for 10k rooms
Real-time Ledger (Go | Postgres)
• Double-entry bookkeeping

Certifications
- AWS Certified Solutions Architect
- ab
`;

describe("parseResume", () => {
  const r = parseResume(RESUME);

  it("reads the name and contact line of the header", () => {
    expect(r.basics).toEqual({
      name: "Jane Doe",
      email: "jane.doe@example.com",
      phone: "+1 (555) 123-4567",
      links: ["github.com/janedoe", "https://jane.dev/cv"],
      headline: "Staff engineer building payment systems",
    });
  });

  it("a name line followed by a contact line gives no headline", () => {
    const b = parseResume("Jane Doe\njane@x.io +44 20 7946 0958\n\nExperience\nAcme — Dev, 2020").basics;
    expect(b).toMatchObject({ name: "Jane Doe", email: "jane@x.io", phone: "+44 20 7946 0958" });
    expect(b.headline).toBeUndefined();
    // An e-mail's domain is not a link of its own.
    expect(b.links).toEqual([]);
  });

  it("work entries: company, role, dates and bullets", () => {
    expect(r.work).toEqual([
      {
        company: "Acme Corp",
        role: "Senior Engineer",
        dates: "Jan 2020",
        bullets: ["Led the ledger rewrite, cutting reconciliation time by 80%", "Mentored six engineers"],
      },
      { company: "Initech", role: "Engineer", dates: "2016", bullets: ["Built the billing pipeline"] },
    ]);
  });

  it("education, with the no-boundary heading", () => {
    expect(r.education).toEqual([
      {
        school: "State University",
        degree: "BSc Computer Science",
        dates: "2012",
        details: "Graduated with honours Dean's list",
      },
    ]);
  });

  it("skills: split, 2 to 40 characters, first occurrence kept", () => {
    expect(r.skills).toEqual(["Java", "Go", "SQL", "TypeScript", "React", "Kafka", "Postgres"]);
  });

  it("projects: name before the dash, stack from the parentheses", () => {
    expect(r.projects).toEqual([
      { name: "Chat App", stack: ["React", "Node"], bullets: ["Websocket fan-out for 10k rooms"] },
      { name: "Real-time Ledger", stack: ["Go", "Postgres"], bullets: ["Double-entry bookkeeping"] },
    ]);
  });

  it("certifications of 3 to 140 characters; the summary is not part of the result", () => {
    expect(r.certifications).toEqual(["AWS Certified Solutions Architect"]);
    expect(JSON.stringify({ ...r, raw: "" })).not.toContain("ten years of backend");
    expect(r.raw).toBe(RESUME.trim());
  });

  it.each([
    // line, switches to experience
    ["Experience", true],
    ["  WORK   EXPERIENCE  ", true],
    ["Experienced leader in payments", false],
    [`Experience ${"x".repeat(60)}`, false], // more than 60 characters never switches
  ])("heading %j", (line, switches) => {
    const parsed = parseResume(`Name\n${line}\nAcme — Dev, 2020`);
    expect(parsed.work.length > 0).toBe(switches);
  });

  it.each([
    ["Acme Corp — Senior Engineer, Jan 2020 – Present", { company: "Acme Corp", role: "Senior Engineer", dates: "Jan 2020" }],
    ["Globex - Platform Lead", { company: "Globex", role: "Platform Lead" }],
    ["Freelance, September 2018", { company: "Freelance", role: "September 2018", dates: "September 2018" }],
    ["Consultant", { company: "Consultant", role: "Consultant" }],
  ])("experience line %j", (line, entry) => {
    const [work] = parseResume(`X\nExperience\n${line}`).work;
    expect(work).toEqual({ ...entry, bullets: [] });
  });

  it("blocks split at blank lines and at dated capitalised lines; limits hold", () => {
    const jobs = Array.from({ length: 12 }, (_, i) => `Company${i} — Role, ${2000 + i}\n- did thing ${i}`).join("\n");
    const parsed = parseResume(`X\nExperience\n${jobs}\n\nSkills\n${Array.from({ length: 80 }, (_, i) => `s${i}`).join(", ")}`);
    expect(parsed.work).toHaveLength(8);
    expect(parsed.work[7]).toEqual({ company: "Company7", role: "Role", dates: "2007", bullets: ["did thing 7"] });
    expect(parsed.skills).toHaveLength(60);
  });

  it.each([
    ["empty", ""],
    ["blank", "  \n\t "],
    ["absent", undefined],
  ])("an %s resume gives empty members", (_, text) => {
    expect(parseResume(text)).toEqual({
      basics: {},
      work: [],
      education: [],
      skills: [],
      projects: [],
      certifications: [],
      raw: "",
    });
  });

  it("a resume with no recognisable sections keeps everything in raw and the header", () => {
    const text = "just some words\nand more words without structure";
    const parsed = parseResume(text);
    expect(parsed).toMatchObject({ work: [], education: [], skills: [], projects: [], certifications: [], raw: text });
    expect(parsed.basics).toEqual({ name: "just some words", links: [], headline: "and more words without structure" });
  });

  it("carriage returns and a 50,000-character resume", () => {
    expect(parseResume("Jane\r\nSkills\r\nGo, Rust\r\n").skills).toEqual(["Go", "Rust"]);
    const big = `${RESUME}\n${"Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n".repeat(900)}`.slice(0, 50_000);
    const parsed = parseResume(big);
    expect(parsed.raw.length).toBeGreaterThan(49_000);
    expect(parsed.certifications.length).toBeLessThanOrEqual(12);
    // One unbroken run of text (pasted image data) is read in linear time.
    expect(parseResume(`${"a".repeat(50_000)}@`).basics.email).toBeUndefined();
  });
});

describe("resumeCacheKey", () => {
  it("length and an unsigned 32-bit hash in base 36", () => {
    expect(resumeCacheKey("")).toBe("empty");
    // 5381·33 + 97 = 177670 = "3t3a" in base 36
    expect(resumeCacheKey("a")).toBe("r1-3t3a");
    expect(resumeCacheKey("Jane Doe")).toBe(resumeCacheKey("Jane Doe"));
    expect(resumeCacheKey("Jane Doe")).not.toBe(resumeCacheKey("Jane Dof"));
    expect(resumeCacheKey("x".repeat(1000))).toMatch(/^r1000-[0-9a-z]+$/);
  });

  it("the cache parses each distinct text once and gives null for an empty one", () => {
    const cache = createParsedResumeCache();
    expect(cache.get("")).toBeNull();
    expect(cache.get("   ")).toBeNull();
    const first = cache.get(RESUME);
    expect(cache.get(RESUME)).toBe(first);
    expect(cache.get(`${RESUME} `)).not.toBe(first);
  });
});

describe("key terms from the resume", () => {
  it("the name, the first 12 skills and the names of the first 6 projects", () => {
    const projects = Array.from({ length: 8 }, (_, i) => `Project${i} (Go)\n- built it`).join("\n");
    const skills = Array.from({ length: 20 }, (_, i) => `skill${i}`).join(", ");
    const parsed = parseResume(`Jane Doe\nSkills\n${skills}\nProjects\n${projects}`);
    expect(resumeKeytermSources(parsed)).toEqual({
      candidateName: "Jane Doe",
      topSkills: Array.from({ length: 12 }, (_, i) => `skill${i}`),
      projectNames: Array.from({ length: 6 }, (_, i) => `Project${i}`),
    });
    expect(resumeKeytermSources(null)).toEqual({ topSkills: [], projectNames: [] });
  });

  it("the speech terms of a resume text carry its identity; no text gives none", () => {
    const text = "Jane Doe\nSkills\nKafka, Rust\nProjects\nLedger (Go)\n- built it";
    expect(resumeSpeechTerms(text)).toEqual({
      identity: resumeCacheKey(text),
      candidateName: "Jane Doe",
      skills: ["Kafka", "Rust"],
      projectNames: ["Ledger"],
    });
    expect(resumeSpeechTerms("")).toBeNull();
    expect(resumeSpeechTerms(undefined)).toBeNull();
  });
});
