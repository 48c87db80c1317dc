import { ChevronDown, Copy, ExternalLink, Mail } from "lucide-react";
import { tryCopyText } from "../../shared/clipboard";
import { Button, Menu, MenuContent, MenuItem, MenuTrigger, toast } from "../../ui";
import { gmailUrl, mailtoUrl, openSupportUrl } from "./support";
import { SUPPORT_EMAIL } from "./supportSettings";

/** The same subject and body, sent from the user's own mail instead. */
export function EmailInsteadMenu({ subject, body }: { subject: string; body: string }) {
  return (
    <Menu>
      <MenuTrigger asChild>
        <Button variant="ghost" icon={Mail}>
          Email instead <ChevronDown size={13} aria-hidden />
        </Button>
      </MenuTrigger>
      <MenuContent align="start">
        <MenuItem icon={Mail} onSelect={() => openSupportUrl(mailtoUrl(subject, body))}>
          Open in mail app
        </MenuItem>
        <MenuItem icon={ExternalLink} onSelect={() => openSupportUrl(gmailUrl(subject, body))}>
          Open in Gmail
        </MenuItem>
        <MenuItem
          icon={Copy}
          onSelect={() =>
            void tryCopyText(`To: ${SUPPORT_EMAIL}\nSubject: ${subject}\n\n${body}`).then((ok) =>
              ok ? toast.success("Message copied") : toast.error("Couldn't copy the message"),
            )
          }
        >
          Copy message
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
