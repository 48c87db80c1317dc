// Injected at document start into the top frame of the application's pages in every host
// window. Defines the page's only door to the host, window.__MOVRA__, plus link opening and
// drag regions. Each call carries this window's token: the host answers no message without
// it, so frames inside the page (which can reach the message handler, not this closure)
// get nothing.
(() => {
  "use strict";
  if (window.__MOVRA__ || window.top !== window) return;
  if (`${location.protocol}//${location.host}` !== __MOVRA_ORIGIN__) return;
  const label = __MOVRA_LABEL__;
  const token = __MOVRA_TOKEN__;
  const capabilities = Object.freeze(__MOVRA_CAPABILITIES__);
  // WebKitGTK answers a message itself; WebView2 (window.chrome.webview) answers with a
  // message of its own carrying the call's id, and sends events the same way.
  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.movra;
  const webview = !webkit && window.chrome && window.chrome.webview;
  const listeners = new Map();
  const pending = new Map();
  let lastId = 0;

  const asError = (e) => (e instanceof Error ? e : new Error(String(e)));

  const invoke = (cmd, args) => {
    const id = ++lastId;
    let message;
    try {
      message = JSON.stringify({ id, cmd: String(cmd), args: args == null ? {} : args, token });
    } catch (e) {
      return Promise.reject(asError(e));
    }
    if (webview) {
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        webview.postMessage(message);
      });
    }
    return webkit.postMessage(message).then(
      (reply) => (typeof reply === "string" ? JSON.parse(reply) : null),
      (e) => {
        throw asError(e);
      },
    );
  };

  const listen = (event, handler) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };

  const deliver = (event, payloadJson) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload = null;
    try {
      payload = payloadJson === "" ? null : JSON.parse(payloadJson);
    } catch (e) {
      payload = payloadJson;
    }
    for (const { handler } of [...set]) {
      try {
        handler(payload);
      } catch (e) {
        console.error("movra: event handler for", event, "failed:", e);
      }
    }
  };

  if (webview) {
    webview.addEventListener("message", (e) => {
      const data = e.data;
      if (!data || typeof data !== "object") return;
      if (typeof data.event === "string") {
        deliver(data.event, typeof data.payload === "string" ? data.payload : "");
        return;
      }
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (data.ok) call.resolve(data.value === undefined ? null : data.value);
      else call.reject(new Error(String(data.error)));
    });
  }

  Object.defineProperty(window, "__MOVRA__", {
    value: Object.freeze({
      label,
      platform: webview ? "windows" : "linux",
      capabilities,
      invoke,
      listen,
      _deliver: deliver,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Links meant for a new window open in the user's browser instead of navigating the app.
  const externalSchemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const anchor = e.composedPath().find((el) => el instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, window.location.href);
    } catch (_) {
      return;
    }
    if (!externalSchemes.has(url.protocol)) return;
    e.preventDefault();
    invoke("opener:open_url", { url: url.toString() }).catch((err) => console.error("movra: open link failed:", err));
  });

  // Elements marked data-movra-drag-region move the window; a marked child with the value
  // "false" opts itself and its descendants out.
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-movra-drag-region]");
    if (!region || region.getAttribute("data-movra-drag-region") === "false") return;
    e.preventDefault();
    invoke(e.detail === 2 ? "window:toggle_maximize" : "window:start_dragging").catch(() => {});
  });
})();
