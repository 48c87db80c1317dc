import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { SystemAccessModal } from "./SystemAccessModal";

interface GateRequest {
  id: number;
  title?: string;
  description?: string;
  requireScreen: boolean;
  answer(granted: boolean): void;
}

let waiting: GateRequest | null = null;
let nextId = 0;
let mounted = false;
const subscribers = new Set<() => void>();

function setWaiting(request: GateRequest | null): void {
  waiting = request;
  for (const notify of subscribers) notify();
}

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

function SystemAccessGate() {
  const request = useSyncExternalStore(subscribe, () => waiting);
  if (!request) return null;
  return (
    <SystemAccessModal
      key={request.id}
      title={request.title}
      description={request.description}
      requireScreen={request.requireScreen}
      onGranted={() => request.answer(true)}
      onCancel={() => request.answer(false)}
    />
  );
}

// The gate brings its own root, so callers need nothing mounted to ask.
function mountGate(): void {
  if (mounted || typeof document === "undefined") return;
  mounted = true;
  const container = document.createElement("div");
  container.dataset.movraSystemAccess = "";
  document.body.appendChild(container);
  createRoot(container).render(<SystemAccessGate />);
}

/**
 * Shows the permission dialog and answers true once everything needed is granted (at
 * once, without a click, when it already is), false when the user dismisses it or a
 * newer gate takes its place.
 */
export function requestSystemAccess(title?: string, description?: string, requireScreen = true): Promise<boolean> {
  const previous = waiting;
  if (previous) previous.answer(false);
  return new Promise<boolean>((resolve) => {
    let answered = false;
    const request: GateRequest = {
      id: ++nextId,
      title,
      description,
      requireScreen,
      answer(granted) {
        if (answered) return;
        answered = true;
        if (waiting === request) setWaiting(null);
        resolve(granted);
      },
    };
    setWaiting(request);
    mountGate();
  });
}
