import { describe, expect, it } from "vitest";
import { BUILT_IN_KEYTERMS, createKeytermCache, deriveKeyterms } from "./keyterms";

const afterBuiltIns = (terms: string[]) => terms.slice(BUILT_IN_KEYTERMS.length);

describe("deriveKeyterms", () => {
  it("starts with the 26 built-in terms in order", () => {
    expect(deriveKeyterms()).toEqual([...BUILT_IN_KEYTERMS]);
    expect(BUILT_IN_KEYTERMS).toHaveLength(26);
  });

  it.each([
    ["JANE DOE", "Jane Doe"],
    ["  JANE   DOE ", "Jane Doe"],
    ["Jane McDonald", "Jane McDonald"],
    ["jane doe", "jane doe"],
    ["Anna Maria de la Cruz", null],
    ["J", null],
    ["", null],
    ["JEAN-LUC PICARD", "JEAN-LUC PICARD"],
  ])("the candidate name %j is added as %j", (name, added) => {
    expect(afterBuiltIns(deriveKeyterms({ candidateName: name }))).toEqual(added === null ? [] : [added]);
  });

  it.each([
    ["5G", false],
    ["Go", true],
    ["CI/CD", true],
    ["SQL SERVER", false],
    ["SQL Server", true],
    ["AWS", true],
    ["Vue.js", true],
    ["C++", false],
    ["x", false],
    ["Kubernetes cluster autoscaling setup", false],
    ["a".repeat(41), false],
    ["Spring  Boot", true],
    ["R&D 2024", false],
  ])("the skill %j is accepted: %s", (skill, accepted) => {
    expect(afterBuiltIns(deriveKeyterms({ topSkills: [skill] })).length).toBe(accepted ? 1 : 0);
  });

  it("orders name, role, company, skills, projects and collapses repeats", () => {
    const terms = deriveKeyterms({
      candidateName: "Ada Lovelace",
      role: "Frontend Engineer",
      company: "Acme",
      topSkills: ["React", "GraphQL", "Acme"],
      projectNames: ["Analytical Engine"],
    });
    expect(afterBuiltIns(terms)).toEqual(["Ada Lovelace", "Frontend Engineer", "Acme", "GraphQL", "Analytical Engine"]);
  });

  it("keeps only the first 8 filtered terms after a name and 12 skills", () => {
    const skills = Array.from({ length: 12 }, (_, i) => `Skill${String.fromCharCode(65 + i)}`);
    const terms = deriveKeyterms({ candidateName: "Ada Lovelace", topSkills: skills });
    expect(terms).toHaveLength(35);
    expect(afterBuiltIns(terms)).toEqual(["Ada Lovelace", ...skills.slice(0, 8)]);
  });

  it("ignores values that are not text", () => {
    const sources = { candidateName: 7, role: null, topSkills: [undefined, "Rust"] } as never;
    expect(afterBuiltIns(deriveKeyterms(sources))).toEqual(["Rust"]);
  });
});

describe("the key-term cache", () => {
  it("derives once per resume, role and company, from the first 12 skills and 6 projects", () => {
    const keyterms = createKeytermCache();
    const resume = {
      identity: "r1",
      candidateName: "Ada Lovelace",
      skills: Array.from({ length: 14 }, (_, i) => `Skill${String.fromCharCode(65 + i)}`),
      projectNames: Array.from({ length: 8 }, (_, i) => `Project${String.fromCharCode(65 + i)}`),
    };
    const first = keyterms(resume, "", "");
    expect(first).toContain("SkillH");
    expect(first).not.toContain("SkillI");
    expect(keyterms(resume, "", "")).toBe(first);
    expect(keyterms({ ...resume, identity: "r2", skills: [], projectNames: resume.projectNames }, "", "")).toContain("ProjectF");
    expect(keyterms({ ...resume, identity: "r2", skills: [] }, "", "")).not.toContain("ProjectG");
    expect(keyterms(null, "Engineer", "Acme").slice(-2)).toEqual(["Engineer", "Acme"]);
  });
});
