// While the overlay screen is open its page is see-through everywhere but the panel, shows
// the plain arrow cursor, and never shows a tooltip: a tooltip would sit over the user's
// call on top of everything.

export const OVERLAY_STYLE_ID = "movra-overlay-production";

const CSS = `
html, body, body::before, body::after, #root, #root > *, #root > * > *, [data-overlay-root] {
  background: transparent !important;
  background-color: transparent !important;
  background-image: none !important;
}
html, body { margin: 0 !important; overflow: hidden !important; }
body::before, body::after { content: none !important; display: none !important; }
* { cursor: default !important; }
`;

function stripTitles(root: ParentNode): void {
  if (root instanceof Element && root.hasAttribute("title")) root.removeAttribute("title");
  for (const el of root.querySelectorAll("[title]")) el.removeAttribute("title");
}

/** Applies the page styling; the returned function undoes it. */
export function applyOverlayPageStyling(doc: Document = document): () => void {
  const style = doc.createElement("style");
  style.id = OVERLAY_STYLE_ID;
  style.textContent = CSS;
  doc.head.appendChild(style);
  const html = doc.documentElement;
  const body = doc.body;
  const before = { html: html.style.background, body: body.style.background };
  html.style.background = "transparent";
  body.style.background = "transparent";

  stripTitles(doc);
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes") (r.target as Element).removeAttribute("title");
      else for (const node of r.addedNodes) if (node instanceof Element) stripTitles(node);
    }
  });
  observer.observe(doc.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ["title"] });

  return () => {
    observer.disconnect();
    style.remove();
    html.style.background = before.html;
    body.style.background = before.body;
  };
}
