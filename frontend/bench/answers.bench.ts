// The answer engine's pure hot paths in Node: focus and context over a full 2000-entry
// transcript (they run on every transcript change), the resume parser on a 50,000-character
// resume, and question similarity as the prefetch store uses it. The same focus and context
// figures in the host's webview come from tests/bench/answers.mjs.

import { bench, describe } from "vitest";
import { assembleRequest } from "../live/answerRequest";
import { appendInterviewerInterim, buildCurrentInterviewerQuestion, chooseAnswerFocus, formatTranscriptSince } from "../live/focus";
import { defaultConfig, defaultSession } from "../live/interviewStore";
import { benchTranscript } from "./transcriptFixture";
import { createParsedResumeCache, parseResume } from "../live/resume";
import { normalizePrefetchQuestion, prefetchQuestionSimilarity, similarityOfNormalized } from "../live/similarity";

const now = 1_700_000_000_000;

const RESUME_BLOCK = `Jane Doe
jane.doe@example.com | +1 (555) 123-4567 | github.com/janedoe
Staff engineer building payment systems

Experience
Acme Corp — Senior Engineer, Jan 2020 – Present
• Led the ledger rewrite, cutting reconciliation time by 80%
- Mentored six engineers across two teams and three time zones
Initech | Engineer | 2016 - 2019
* Built the billing pipeline that processes four million invoices a month

Education
State University, BSc Computer Science, 2012 – 2016

Skills
Java, Go, SQL, TypeScript / React | Kafka • Postgres · Redis, Kubernetes, Terraform

Projects
Chat App (React, Node) - realtime messaging
- Websocket fan-out for 10k rooms

Certifications
- AWS Certified Solutions Architect
`;
const resume50k = RESUME_BLOCK.repeat(Math.ceil(50_000 / RESUME_BLOCK.length)).slice(0, 50_000);

for (const withQuestion of [true, false]) {
  const entries = benchTranscript(withQuestion, now);
  const checkpoint = entries[1000].timestamp;
  const interim = "and how would you shard the counters";
  const kind = withQuestion ? "question" : "no question";
  describe(`2000-entry transcript, ${kind}`, () => {
    bench(`${kind}: focus since the checkpoint`, () => {
      chooseAnswerFocus({ transcript: entries, checkpoint, interim, recentTranscript: "", hasScreenshots: false });
    });
    bench(`${kind}: focus, no checkpoint`, () => {
      chooseAnswerFocus({ transcript: entries, checkpoint: 0, interim, recentTranscript: "", hasScreenshots: false });
    });
    bench(`${kind}: context since the checkpoint`, () => {
      appendInterviewerInterim(formatTranscriptSince(entries, checkpoint), interim);
    });
    bench(`${kind}: context, no checkpoint`, () => {
      formatTranscriptSince(entries, 0);
    });
    bench(`${kind}: overlay's current question, 40 entries`, () => {
      buildCurrentInterviewerQuestion({ interviewerEntries: entries.slice(-40), interviewerInterim: interim });
    });
  });
}

describe("request assembly", () => {
  const session = { ...defaultSession(), transcript: benchTranscript(true, now), lastAnswerTimestamp: now - 4_000_000 };
  const config = { ...defaultConfig(), resume: resume50k };
  const resumes = createParsedResumeCache();
  bench("whole answer request from the store (resume cached)", () => {
    assembleRequest({ session, config, themeModel: "", resumes, qaHistory: [] });
  });
});

describe("resume", () => {
  bench("parseResume, 50,000 characters (target <= 5 ms)", () => {
    parseResume(resume50k);
  });
});

describe("prefetch similarity", () => {
  const a = "how would you design a rate limiter for an api gateway with many tenants";
  const b = "how would you design a rate limiter for the api gateway with many users";
  bench("two spoken questions (72 characters)", () => {
    prefetchQuestionSimilarity(a, b);
  });
  const long = benchTranscript(true, now)
    .slice(0, 70)
    .map((e) => e.text)
    .join(" ")
    .slice(0, 6000);
  const longer = `${long.slice(0, 3000)} and also ${long.slice(3000)}`.slice(0, 6000);
  const unrelated = benchTranscript(false, now)
    .slice(0, 70)
    .map((e) => e.text)
    .join(" ")
    .slice(0, 6000);
  bench("two 6000-character arcs, one edit apart", () => {
    prefetchQuestionSimilarity(long, longer);
  });
  const [a6000, u6000] = [normalizePrefetchQuestion(long), normalizePrefetchQuestion(unrelated)];
  bench("two unrelated 6000-character arcs, exact", () => {
    similarityOfNormalized(a6000, u6000);
  });
  bench("two unrelated 6000-character arcs, at the take-over floor 0.9", () => {
    similarityOfNormalized(a6000, u6000, 0.9);
  });
});
