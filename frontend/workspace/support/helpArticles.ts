export interface HelpArticle {
  topic: string;
  question: string;
  steps: string[];
}

export const HELP_ARTICLES: HelpArticle[] = [
  {
    topic: "Audio",
    question: "The assistant isn't hearing the interviewer",
    steps: [
      "Open Settings › Permissions and check Microphone shows Allowed.",
      "On macOS, open System Settings › Privacy & Security › Microphone and switch Movra on.",
      "Quit Movra completely and reopen it — macOS applies permission changes on relaunch.",
      "In your meeting app, make sure the call audio plays through the device Movra is listening to.",
    ],
  },
  {
    topic: "Live overlay",
    question: "The overlay doesn't appear after I go live",
    steps: [
      "The main window hides on purpose when you go live — the overlay opens on top of your screen.",
      "Make sure Microphone and Screen Recording are both allowed, then try Go live again.",
      "Use the shortcut guide to show/hide the overlay if it's tucked away.",
    ],
  },
  {
    topic: "Screen capture",
    question: "Screenshots of coding questions don't work",
    steps: [
      "On macOS, open System Settings › Privacy & Security › Screen & System Audio Recording and enable Movra.",
      "Relaunch Movra after granting — the permission only takes effect on a fresh start.",
      "If it still fails, report an issue with diagnostics attached so we can see your OS version.",
    ],
  },
  {
    topic: "AI answers",
    question: "Answers are too generic or miss my experience",
    steps: [
      "Answers come from your assistant's context — add your full resume, not a summary.",
      "Fill Project details with one titled section per project (role, what you built, impact).",
      "Use Custom instructions for tone and focus, e.g. “STAR format, under 90 seconds”.",
    ],
  },
  {
    topic: "Account",
    question: "Signing in on the desktop app doesn't come back",
    steps: [
      "Desktop sign-in opens your browser — finish there with Google.",
      "If the desktop app stays on Welcome, click Open Movra in the browser. That click is what brings the session back.",
      "Web and desktop use the same account, so assistants and sessions sync automatically.",
    ],
  },
];

export function searchHelp(articles: HelpArticle[], query: string): HelpArticle[] {
  const q = query.trim().toLowerCase();
  if (!q) return articles;
  return articles.filter((a) => [a.topic, a.question, ...a.steps].join(" ").toLowerCase().includes(q));
}

export const MESSAGE_TOPICS = [
  { id: "general", label: "General" },
  { id: "billing", label: "Billing" },
  { id: "account", label: "Account" },
  { id: "feature", label: "Feature idea" },
  { id: "partnership", label: "Partnership" },
] as const;

export const ISSUE_AREAS = [
  { id: "overlay", label: "Live overlay" },
  { id: "audio", label: "Audio & transcription" },
  { id: "answers", label: "AI answers" },
  { id: "screen", label: "Screen capture" },
  { id: "billing", label: "Billing" },
  { id: "app", label: "App & account" },
] as const;

export const IMPACT_LEVELS = [
  { id: "blocking", label: "Blocking" },
  { id: "major", label: "Annoying" },
  { id: "minor", label: "Minor" },
] as const;

export const RESOURCES = [
  { title: "Keyboard shortcuts", path: "/shortcuts" },
  { title: "FAQs", path: "/faqs" },
  { title: "What's coming", path: "/upcoming-features" },
];

/** "A subject of three characters and a message of six" is the least that sends. */
export function canSend(subject: string, message: string): boolean {
  return subject.trim().length > 2 && message.trim().length > 5;
}
