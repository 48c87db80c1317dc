import { Bug, ExternalLink, LifeBuoy, LogOut, Settings } from "lucide-react";
import { desktopBridge } from "../../bridge/desktopBridge";
import type { WorkspaceUser } from "../../workspace/records";
import { DESKTOP_MORE_LINK_ITEMS, desktopMoreAbsoluteUrl, type SupportTab } from "../../workspace/screens";
import { Avatar, Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "../../ui";

export interface DesktopAccountMenuProps {
  user: WorkspaceUser | null;
  onProfile(): void;
  onSupport(tab: SupportTab): void;
  onLogOut(): void;
}

function openLink(path: string) {
  if (desktopBridge.isDesktop()) void desktopBridge.openExternal(desktopMoreAbsoluteUrl(path));
  else window.open(path, "_blank", "noopener");
}

export function DesktopAccountMenu({ user, onProfile, onSupport, onLogOut }: DesktopAccountMenuProps) {
  return (
    <Menu>
      <MenuTrigger asChild>
        <button type="button" className="account-trigger" aria-label="Account menu" data-movra-drag-region="false">
          <Avatar name={user?.name} src={user?.avatarUrl} size={26} />
        </button>
      </MenuTrigger>
      <MenuContent className="account-menu">
        <div className="account-menu__who">
          <Avatar name={user?.name} src={user?.avatarUrl} size={34} />
          <div className="ui-cell-text">
            <span className="ui-cell-title">{user?.name || "Signed in"}</span>
            <span className="ui-cell-sub">{user?.email || "—"}</span>
          </div>
        </div>
        <MenuSeparator />
        <MenuItem icon={Settings} onSelect={onProfile}>
          Settings
        </MenuItem>
        <MenuLabel>Help &amp; resources</MenuLabel>
        <MenuItem icon={LifeBuoy} onSelect={() => onSupport("help")}>
          Help &amp; support
        </MenuItem>
        <MenuItem icon={Bug} onSelect={() => onSupport("report")}>
          Report an issue
        </MenuItem>
        {DESKTOP_MORE_LINK_ITEMS.filter((l) => l.path !== "/support").map((l) => (
          <MenuItem key={l.path} icon={ExternalLink} onSelect={() => openLink(l.path)}>
            <span className="ui-menu__item-text" title={l.description}>
              {l.title}
            </span>
          </MenuItem>
        ))}
        <MenuSeparator />
        <MenuItem icon={LogOut} danger onSelect={onLogOut}>
          Log out
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
