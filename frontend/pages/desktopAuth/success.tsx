import { createRoot } from "react-dom/client";
import { CheckCircle2, Loader2, XCircle } from "lucide-react";
import "../shared/base.css";
import "../shared/card.css";
import "./success.css";
import { INITIAL_VIEW, LOGIN_PATH, postHandoff, runHandoff, type HandoffState, type HandoffView } from "./handoff";
import { LogoMark } from "./LogoMark";

const TITLES: Record<HandoffState, string> = {
  loading: "Almost there",
  opened: "You're signed in",
  ready: "One more click",
  error: "Could not link account",
};

function StateIcon({ state }: { state: HandoffState }) {
  if (state === "loading") return <Loader2 className="state-icon state-icon--spin" size={36} aria-label="Working" />;
  if (state === "error") return <XCircle className="state-icon state-icon--error" size={36} aria-label="Failed" />;
  return <CheckCircle2 className="state-icon state-icon--done" size={36} aria-label="Done" />;
}

function SuccessCard({ view }: { view: HandoffView }) {
  return (
    <div className="page-center">
      <div className="card" data-state={view.state}>
        <LogoMark />
        <StateIcon state={view.state} />
        <h1>{TITLES[view.state]}</h1>
        <p>{view.message}</p>
        {(view.state === "opened" || view.state === "ready") && view.signInUrl && (
          <a className="button-link" href={view.signInUrl}>
            Open Movra
          </a>
        )}
        {view.state === "error" && (
          <a className="button-link" href={LOGIN_PATH}>
            Sign in again
          </a>
        )}
      </div>
    </div>
  );
}

const root = createRoot(document.getElementById("root")!);
const show = (view: HandoffView) => root.render(<SuccessCard view={view} />);
show(INITIAL_VIEW);

let left = false;
window.addEventListener("pagehide", () => (left = true), { once: true });

void runHandoff({
  pathname: window.location.pathname,
  search: window.location.search,
  replaceAddress: (address) => window.history.replaceState(window.history.state, "", address),
  show,
  post: postHandoff,
  nextFrame: (callback) => void window.requestAnimationFrame(callback),
  navigate: (url) => window.location.assign(url),
  hasLeft: () => left,
});
