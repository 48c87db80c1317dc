// Copying text: the clipboard API where the page may use it, else the older
// selection-and-copy through a hidden field.

/** Puts the text on the clipboard; fails when neither way was allowed. */
export async function copyText(text: string): Promise<void> {
  if (typeof navigator !== "undefined" && navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Refused (no focus, no permission): the older way may still work.
    }
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.readOnly = true;
  field.setAttribute("aria-hidden", "true");
  field.style.cssText = "position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;pointer-events:none";
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  // Inside an open dialog or menu, so that its focus trap lets the field take the selection.
  const container = focused?.closest("[role=dialog], [role=alertdialog], [role=menu]") ?? document.body;
  container.appendChild(field);
  let done: boolean;
  try {
    field.select();
    done = document.execCommand("copy");
  } finally {
    field.remove();
    focused?.focus();
  }
  if (!done) throw new Error("The clipboard is not available.");
}

/** Whether the text reached the clipboard. */
export async function tryCopyText(text: string): Promise<boolean> {
  try {
    await copyText(text);
    return true;
  } catch {
    return false;
  }
}
