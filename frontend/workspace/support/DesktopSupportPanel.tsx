import { Check, ChevronDown, Copy, ExternalLink, Mail } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { tryCopyText } from "../../shared/clipboard";
import { Button, Menu, MenuContent, MenuItem, MenuTrigger, PageHeader, TabBar, toast } from "../../ui";
import { useCurrentUser } from "../session";
import { HelpTab } from "./HelpTab";
import { ReportTab } from "./ReportTab";
import { RequestsTab } from "./RequestsTab";
import { WriteTab } from "./WriteTab";
import { gmailUrl, mailtoUrl, openSupportUrl, type SupportRequest } from "./support";
import { listMySupportRequests } from "./supportClient";
import { SUPPORT_EMAIL } from "./supportSettings";

export type SupportTab = "help" | "write" | "report" | "requests";

function AddressMenu() {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <Menu>
      <MenuTrigger asChild>
        <Button icon={Mail} aria-label={SUPPORT_EMAIL}>
          {SUPPORT_EMAIL}
          <ChevronDown size={13} aria-hidden />
        </Button>
      </MenuTrigger>
      <MenuContent>
        <MenuItem icon={Mail} onSelect={() => openSupportUrl(mailtoUrl("Movra support", ""))}>
          Open in mail app
        </MenuItem>
        <MenuItem icon={ExternalLink} onSelect={() => openSupportUrl(gmailUrl("Movra support", ""))}>
          Open in Gmail
        </MenuItem>
        <MenuItem
          icon={copied ? Check : Copy}
          onSelect={(e) => {
            e.preventDefault();
            void tryCopyText(SUPPORT_EMAIL).then((ok) => {
              if (!ok) return toast.error("Couldn't copy the address");
              setCopied(true);
              toast.success("Email copied");
            });
          }}
        >
          Copy address
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}

export function DesktopSupportPanel({ initialTab = "help" }: { initialTab?: SupportTab }) {
  const { user } = useCurrentUser();
  const [tab, setTab] = useState<SupportTab>(initialTab);
  const [requests, setRequests] = useState<SupportRequest[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    setError(null);
    try {
      setRequests(await listMySupportRequests());
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Couldn't load your requests.");
      setRequests([]);
    }
  }, []);

  useEffect(() => {
    // Loaded once when the screen opens; a request sent from here is added in place.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
  }, [load]);

  const onSent = (r: SupportRequest) => setRequests((list) => [r, ...(list ?? [])]);
  const open = (requests ?? []).filter((r) => !r.isResolved).length;

  return (
    <div className="ws-screen">
      <PageHeader
        title="Support"
        description="Questions, ideas or something broken — a real person reads every message, usually within a few hours."
        actions={<AddressMenu />}
      />
      <TabBar
        label="Support"
        value={tab}
        onChange={setTab}
        items={[
          { value: "help", label: "Help" },
          { value: "write", label: "Write to us" },
          { value: "report", label: "Report an issue" },
          { value: "requests", label: "Your requests", count: open },
        ]}
      />
      <div className="ws-tab-body">
        {tab === "help" && <HelpTab onWrite={() => setTab("write")} onReport={() => setTab("report")} />}
        {tab === "write" && <WriteTab user={user} onSent={onSent} onViewRequests={() => setTab("requests")} />}
        {tab === "report" && <ReportTab user={user} onSent={onSent} onViewRequests={() => setTab("requests")} />}
        {tab === "requests" && (
          <RequestsTab requests={requests} error={error} onRetry={() => void load()} onWrite={() => setTab("write")} />
        )}
      </div>
    </div>
  );
}
