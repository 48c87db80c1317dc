// Build settings of the Support screen; empty values keep the defaults.

const env = import.meta.env;
const setting = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);

export const SUPPORT_EMAIL = setting(env.VITE_MOVRA_SUPPORT_EMAIL, "support@movra.app");
export const GMAIL_COMPOSE_URL = setting(env.VITE_MOVRA_GMAIL_COMPOSE_URL, "https://mail.google.com/mail/");
export const SOCIAL_LINKS: Array<{ title: string; url: string }> = [
  {
    title: setting(env.VITE_MOVRA_SOCIAL_1_TITLE, "Message us on X"),
    url: setting(env.VITE_MOVRA_SOCIAL_1_URL, "https://x.com/messages/compose?recipient_id=movra"),
  },
  {
    title: setting(env.VITE_MOVRA_SOCIAL_2_TITLE, "Message us on LinkedIn"),
    url: setting(env.VITE_MOVRA_SOCIAL_2_URL, "https://www.linkedin.com/company/movra"),
  },
];
