/** Placeholder, replaced by the pocketsphinx engine. */
export class SpeechEngine {
  constructor(readonly opts: { recognizer: string; dataDir: string; log: (m: string) => void }) {}
  async start() {}
  close() {}
}
