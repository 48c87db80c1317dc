/** A probe as the text of a classic script, and its CSS. */
export function buildProbe(entry: string, name: string): Promise<{ code: string; css: string }>;
/** The answer probe as the text of a classic script that installs `window.__answerBench`. */
export function buildAnswerProbe(): Promise<string>;
