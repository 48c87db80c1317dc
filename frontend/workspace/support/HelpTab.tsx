import { BookOpen, ChevronDown, ExternalLink, LifeBuoy, Bug, PenLine } from "lucide-react";
import { useState } from "react";
import { Button, EmptyState, SearchInput } from "../../ui";
import { desktopMoreAbsoluteUrl } from "./links";
import { HELP_ARTICLES, RESOURCES, searchHelp } from "./helpArticles";
import { openSupportUrl } from "./support";
import { SOCIAL_LINKS } from "./supportSettings";

export function HelpTab({ onWrite, onReport }: { onWrite(): void; onReport(): void }) {
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState<number | null>(0);
  const searching = query.trim() !== "";
  const articles = searchHelp(HELP_ARTICLES, query);
  return (
    <div className="ws-split">
      <div className="ws-split__main">
        <SearchInput value={query} onChange={setQuery} placeholder="Search help — e.g. microphone, overlay, credits" />
        {articles.length === 0 ? (
          <EmptyState icon={BookOpen} title="No matching answers" text="Write to us and we'll help directly.">
            <Button variant="primary" icon={PenLine} onClick={onWrite}>
              Write to us
            </Button>
          </EmptyState>
        ) : (
          <ul className="ws-accordion">
            {articles.map((a) => {
              const index = HELP_ARTICLES.indexOf(a);
              const expanded = searching || open === index;
              return (
                <li key={a.question} className="ws-accordion__item" data-open={expanded}>
                  <button
                    type="button"
                    className="ws-accordion__head"
                    aria-expanded={expanded}
                    onClick={() => setOpen(open === index ? null : index)}
                  >
                    <span className="ws-accordion__topic">{a.topic}</span>
                    <span className="ws-accordion__question">{a.question}</span>
                    <ChevronDown className="ws-accordion__chevron" size={16} aria-hidden />
                  </button>
                  {expanded && (
                    <ol className="ws-accordion__steps">
                      {a.steps.map((s) => (
                        <li key={s}>{s}</li>
                      ))}
                    </ol>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <aside className="ws-split__side">
        <section className="ws-card">
          <h3 className="ws-card__title">
            <LifeBuoy size={15} aria-hidden /> Still stuck?
          </h3>
          <p className="ws-muted">Tell us what's going on — your request goes straight to the team.</p>
          <div className="ws-stack">
            <Button variant="primary" icon={PenLine} onClick={onWrite}>
              Write to us
            </Button>
            <Button icon={Bug} onClick={onReport}>
              Report an issue
            </Button>
          </div>
        </section>
        <section className="ws-card">
          <h3 className="ws-card__title">
            <BookOpen size={15} aria-hidden /> Resources
          </h3>
          <ul className="ws-links">
            {[...RESOURCES.map((r) => ({ title: r.title, url: r.path })), ...SOCIAL_LINKS].map((r) => (
              <li key={r.title}>
                <button type="button" className="ws-link" onClick={() => openSupportUrl(desktopMoreAbsoluteUrl(r.url))}>
                  {r.title}
                  <ExternalLink size={13} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        </section>
      </aside>
    </div>
  );
}
