// An answer as the app draws it, with the link opener the app provides, and a part of a
// window that fails to draw beside one that works: for the renderer's and the error
// boundary's behaviour in a real browser.
import { createRoot } from "react-dom/client";
import "../../pages/shared/base.css";
import { AIResponseRenderer, AnswerLinkOpener } from "../../ui/answer/AIResponseRenderer";
import { ErrorBoundary } from "../../ui/ErrorBoundary";

declare global {
  interface Window {
    answerProbe: {
      render(content: string): void;
      renderFailingScreen(): void;
      opened: string[];
    };
  }
}

const opened: string[] = [];
const root = createRoot(document.getElementById("root")!);

function Broken(): never {
  throw new Error("Cannot read properties of undefined (reading 'title')");
}

window.answerProbe = {
  opened,
  render(content) {
    root.render(
      <AnswerLinkOpener value={(href) => opened.push(href)}>
        <AIResponseRenderer content={content} variant="workspace" />
      </AnswerLinkOpener>,
    );
  },
  renderFailingScreen() {
    root.render(
      <>
        <nav aria-label="Sidebar">Sidebar still here</nav>
        <ErrorBoundary what="The Documents screen">
          <Broken />
        </ErrorBoundary>
      </>,
    );
  },
};
document.title = "answer probe ready";
