import { useEffect } from "react";
import { ANALYTICS_ID } from "../../config";
import { clickLabel, engagementSummary, newScrollMarks, onVisibility, startEngagement } from "./usage";

type Gtag = (...args: unknown[]) => void;

declare global {
  interface Window {
    dataLayer?: unknown[];
    gtag?: Gtag;
  }
}

/** Loads the analytics tag once; nothing at all happens without a measurement id. */
function loadTag(id: string): Gtag {
  if (!window.gtag) {
    window.dataLayer = window.dataLayer ?? [];
    window.gtag = function gtag() {
      // The tag reads the arguments object itself.
      // eslint-disable-next-line prefer-rest-params
      window.dataLayer!.push(arguments);
    };
    window.gtag("js", new Date());
    window.gtag("config", id, { send_page_view: false });
    const script = document.createElement("script");
    script.async = true;
    script.src = `https://www.googletagmanager.com/gtag/js?id=${encodeURIComponent(id)}`;
    document.head.appendChild(script);
  }
  return window.gtag;
}

function pathOf(): string {
  return `${window.location.pathname}${window.location.search}`;
}

/** Page views, scroll depth, clicks, form submits and engagement time, when configured. */
export function UsageReporter({ measurementId = ANALYTICS_ID }: { measurementId?: string }) {
  useEffect(() => {
    if (!measurementId) return;
    const gtag = loadTag(measurementId);
    let path = "";
    let marks = new Set<number>();
    const pageView = () => {
      const next = pathOf();
      if (next === path) return;
      path = next;
      marks = new Set();
      gtag("event", "page_view", { page_path: next, page_title: document.title });
    };
    pageView();
    // The workspace changes its address with replaceState; a light poll catches every change.
    const watch = setInterval(pageView, 1000);

    const onScroll = (e: Event) => {
      const el = e.target instanceof Element ? e.target : document.scrollingElement;
      if (!el) return;
      for (const m of newScrollMarks(el.scrollTop, el.clientHeight, el.scrollHeight, marks)) {
        marks.add(m);
        gtag("event", "scroll_depth", { percent: m });
      }
    };
    const onClick = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target.closest("button, a, [role=button]") : null;
      if (!target) return;
      gtag("event", "ui_click", {
        label: clickLabel(target),
        element: target.tagName.toLowerCase(),
        ...(target instanceof HTMLAnchorElement ? { href: target.href } : {}),
      });
    };
    const onSubmit = (e: SubmitEvent) => {
      const form = e.target instanceof HTMLFormElement ? e.target : null;
      if (form)
        gtag("event", "form_submit", {
          form_id: form.id,
          form_name: form.getAttribute("name") ?? "",
          action: form.getAttribute("action") ?? "",
        });
    };
    let clock = startEngagement(Date.now(), document.visibilityState === "visible");
    const onVisible = () => (clock = onVisibility(clock, document.visibilityState === "visible", Date.now()));
    const onUnload = () => gtag("event", "engagement_summary", engagementSummary(clock, Date.now()));

    document.addEventListener("scroll", onScroll, { capture: true, passive: true });
    document.addEventListener("click", onClick, { capture: true });
    document.addEventListener("submit", onSubmit, { capture: true });
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("pagehide", onUnload);
    return () => {
      clearInterval(watch);
      document.removeEventListener("scroll", onScroll, { capture: true });
      document.removeEventListener("click", onClick, { capture: true });
      document.removeEventListener("submit", onSubmit, { capture: true });
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("pagehide", onUnload);
    };
  }, [measurementId]);
  return null;
}
