// The overlay window's live transcript until the full overlay screen replaces it: it runs
// capture the way that screen will (recording while not paused, every live option on) and
// shows both speakers' words as they arrive.

import { useEffect } from "react";
import { useInterviewStore } from "../live/interviewStore";
import { useOverlayStore } from "../overlay/overlayStore";
import { useDeepgram } from "./useDeepgram";
import "./liveTranscript.css";

const SHOWN_ENTRIES = 8;
const SPEAKER_LABEL: Record<string, string> = { interviewer: "Interviewer", user: "You" };

export function LiveTranscript() {
  const paused = useOverlayStore((s) => s.isPaused);
  const setRecording = useInterviewStore((s) => s.setRecording);
  const transcript = useInterviewStore((s) => s.session.transcript);
  const interim = useInterviewStore((s) => s.session.interimTranscript);
  const microphone = useInterviewStore((s) => s.connection.microphone);
  const { isRecording, channels } = useDeepgram(true, { lowLatency: true, rawCandidateMic: true, exclusiveOwner: true });

  useEffect(() => setRecording(!paused), [paused, setRecording]);

  return (
    <section
      className="live-transcript"
      aria-live="polite"
      data-recording={isRecording}
      data-mic={channels.mic}
      data-interviewer={channels.interviewer}
    >
      <header className="live-transcript__status">
        {isRecording ? "Listening" : "Paused"}
        {isRecording && (
          <span className="live-transcript__channel" data-live={channels.interviewer}>
            Interviewer
          </span>
        )}
        {isRecording && (
          <span className="live-transcript__channel" data-live={channels.mic}>
            You
          </span>
        )}
        {microphone === "error" ? " · microphone unavailable" : ""}
      </header>
      <ol className="live-transcript__entries">
        {transcript.slice(-SHOWN_ENTRIES).map((entry) => (
          <li key={entry.id} className="live-transcript__entry" data-speaker={entry.speaker}>
            <span className="live-transcript__speaker">{SPEAKER_LABEL[entry.speaker] ?? entry.speaker}</span>
            {entry.text}
          </li>
        ))}
        {(["interviewer", "user"] as const)
          .filter((speaker) => interim[speaker])
          .map((speaker) => (
            <li key={`interim-${speaker}`} className="live-transcript__entry live-transcript__entry--interim" data-speaker={speaker}>
              <span className="live-transcript__speaker">{SPEAKER_LABEL[speaker]}</span>
              {interim[speaker]}
            </li>
          ))}
      </ol>
    </section>
  );
}
