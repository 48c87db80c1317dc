import { useEffect, useRef, useState, type KeyboardEvent } from "react";

/**
 * Keyboard choice in a list whose rows carry `data-index`: Arrow Down and Arrow Up move the
 * highlight (clamped at both ends) and scroll it into view, Enter chooses the highlighted
 * item, and a row sets the highlight on hover. `items` must be in the order the rows are
 * drawn, so that Enter chooses the row the user sees highlighted.
 */
export function useListNavigation<T, E extends HTMLElement = HTMLElement>(items: readonly T[], choose: (item: T) => void) {
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<E>(null);
  const last = Math.max(0, items.length - 1);
  const current = Math.min(highlight, last);

  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight(Math.min(last, Math.max(0, current + (e.key === "ArrowDown" ? 1 : -1))));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (current < items.length) choose(items[current]);
    }
  };

  return { highlight: current, setHighlight, reset: () => setHighlight(0), listRef, onKeyDown };
}
