// A part of a window that failed to draw is replaced by a notice that says what failed,
// and the rest of the window keeps working. Without it one throwing component unmounts
// the whole page and leaves the window blank.

import { Component, type ErrorInfo, type ReactNode } from "react";
import "./errorBoundary.css";

export interface ErrorBoundaryProps {
  /** What failed, as the user knows it: "The Documents screen", "The live overlay". */
  what: string;
  /** A new value forgets the failure and draws the children again (a new screen, a new text). */
  resetKey?: unknown;
  /** Drawn instead of the standard notice. */
  fallback?(failure: { error: Error; retry(): void }): ReactNode;
  /** Extra buttons beside "Try again" in the standard notice. */
  actions?: ReactNode;
  className?: string;
  children?: ReactNode;
}

interface State {
  error: Error | null;
  key: unknown;
}

function asError(thrown: unknown): Error {
  return thrown instanceof Error ? thrown : new Error(typeof thrown === "string" ? thrown : "Unknown error");
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, key: this.props.resetKey };

  static getDerivedStateFromError(thrown: unknown): Partial<State> {
    return { error: asError(thrown) };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: State): Partial<State> | null {
    if (Object.is(props.resetKey, state.key)) return null;
    return { error: null, key: props.resetKey };
  }

  componentDidCatch(thrown: unknown, info: ErrorInfo): void {
    console.error(`${this.props.what} failed:`, thrown, info.componentStack);
  }

  private retry = () => this.setState({ error: null });

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    if (this.props.fallback) return this.props.fallback({ error, retry: this.retry });
    return (
      <div role="alert" className={`error-boundary ${this.props.className ?? ""}`.trim()}>
        <p className="error-boundary__title">{this.props.what} stopped working.</p>
        <p className="error-boundary__detail">{error.message || error.name}</p>
        <div className="error-boundary__actions">
          <button type="button" className="error-boundary__button" onClick={this.retry}>
            Try again
          </button>
          {this.props.actions}
        </div>
      </div>
    );
  }
}
