// What the live overlay window shows, and the workspace's "live" screen in a browser: the
// live transcript until the overlay screen takes its place.
import { LiveTranscript } from "../../transcription/LiveTranscript";

export function LiveScreen() {
  return <LiveTranscript />;
}
