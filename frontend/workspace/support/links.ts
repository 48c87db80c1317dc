// Help links of the account menu and the Support screen, opened on the service's site.

import { SERVICE_ORIGIN } from "../../config";

export interface MoreLinkItem {
  title: string;
  path: string;
  description: string;
}

export const DESKTOP_MORE_LINK_ITEMS: MoreLinkItem[] = [
  { title: "Support", path: "/support", description: "Contact support for urgent issues, account help, or desktop troubleshooting." },
  { title: "FAQs", path: "/faqs", description: "Answers to common setup, performance, and interview workflow questions." },
  {
    title: "Application shortcut guide",
    path: "/shortcuts",
    description: "Complete keyboard shortcuts for live overlay and desktop navigation.",
  },
  { title: "Feedback", path: "/feedback", description: "Tell us what to improve and request features that help your interview flow." },
  {
    title: "Upcoming features",
    path: "/upcoming-features",
    description: "Preview what's next in Movra desktop: smarter context, cleaner workflows, faster responses.",
  },
  {
    title: "Terms & conditions",
    path: "/terms-and-conditions",
    description: "Review service terms, responsibilities, and platform usage expectations.",
  },
  { title: "Privacy policy", path: "/privacy-policy", description: "Understand how account, interview, and support data is handled." },
];

/** An absolute web address as it is; a path on the service origin. */
export function desktopMoreAbsoluteUrl(pathOrUrl: string, origin: string = SERVICE_ORIGIN): string {
  if (/^https?:\/\//i.test(pathOrUrl)) return pathOrUrl;
  let base = origin;
  try {
    base = new URL(origin).origin;
  } catch {
    // Used as written.
  }
  return `${base}${pathOrUrl.startsWith("/") ? pathOrUrl : `/${pathOrUrl}`}`;
}
