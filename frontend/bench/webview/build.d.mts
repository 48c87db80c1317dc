/** The answer probe as the text of a classic script that installs `window.__answerBench`. */
export function buildAnswerProbe(): Promise<string>;
