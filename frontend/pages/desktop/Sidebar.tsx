import * as Dialog from "@radix-ui/react-dialog";
import { AudioLines, Moon, Sun, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Tip } from "../../ui";
import type { NavItemId } from "./navigation";

export interface NavItem {
  id: NavItemId;
  label: string;
  icon: LucideIcon;
  hue: number;
  count?: number;
}

export interface NavSection {
  heading?: string;
  items: NavItem[];
}

export interface SidebarProps {
  sections: NavSection[];
  active: NavItemId | null;
  collapsed: boolean;
  onNavigate(id: NavItemId): void;
  onGoLive(): void;
  resolvedTheme: "light" | "dark";
  onToggleTheme(): void;
  footer?: ReactNode;
}

function Item({ item, active, collapsed, onClick }: { item: NavItem; active: boolean; collapsed: boolean; onClick(): void }) {
  const Icon = item.icon;
  const button = (
    <button
      type="button"
      className="sidebar__item"
      data-active={active}
      aria-current={active ? "page" : undefined}
      aria-label={collapsed ? item.label : undefined}
      style={{ "--item-hue": item.hue } as React.CSSProperties}
      onClick={onClick}
    >
      <span className="sidebar__icon">
        <Icon size={16} aria-hidden />
      </span>
      {!collapsed && <span className="sidebar__label">{item.label}</span>}
      {!collapsed && item.count ? <span className="sidebar__count">{item.count}</span> : null}
    </button>
  );
  return collapsed ? (
    <Tip label={item.label} side="right">
      {button}
    </Tip>
  ) : (
    button
  );
}

export function Sidebar({ sections, active, collapsed, onNavigate, onGoLive, resolvedTheme, onToggleTheme, footer }: SidebarProps) {
  const themeLabel = resolvedTheme === "dark" ? "Light mode" : "Dark mode";
  const ThemeIcon = resolvedTheme === "dark" ? Sun : Moon;
  const goLive = (
    <button type="button" className="sidebar__golive" aria-label={collapsed ? "Go live" : undefined} onClick={onGoLive}>
      <AudioLines size={16} aria-hidden />
      {!collapsed && "Go live"}
    </button>
  );
  const theme = (
    <button type="button" className="sidebar__item" aria-label={collapsed ? themeLabel : undefined} onClick={onToggleTheme}>
      <span className="sidebar__icon">
        <ThemeIcon size={16} aria-hidden />
      </span>
      {!collapsed && <span className="sidebar__label">{themeLabel}</span>}
    </button>
  );
  return (
    <nav className="sidebar" data-collapsed={collapsed} aria-label="Workspace">
      {collapsed ? (
        <Tip label="Go live" side="right">
          {goLive}
        </Tip>
      ) : (
        goLive
      )}
      <div className="sidebar__sections">
        {sections.map((s, i) => (
          <div key={s.heading ?? i} className="sidebar__section">
            {s.heading && (collapsed ? <div className="sidebar__divider" /> : <div className="sidebar__heading">{s.heading}</div>)}
            {s.items.map((item) => (
              <Item key={item.id} item={item} active={item.id === active} collapsed={collapsed} onClick={() => onNavigate(item.id)} />
            ))}
          </div>
        ))}
      </div>
      <div className="sidebar__bottom">
        {collapsed ? (
          <Tip label={themeLabel} side="right">
            {theme}
          </Tip>
        ) : (
          theme
        )}
        {/* The version and update control live here. */}
        <div className="sidebar__footer">{footer}</div>
      </div>
    </nav>
  );
}

/** The sidebar as a drawer over a dimmed backdrop, for narrow windows. */
export function SidebarDrawer({ open, onOpenChange, children }: { open: boolean; onOpenChange(open: boolean): void; children: ReactNode }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        <Dialog.Content className="sidebar-drawer" aria-describedby={undefined}>
          <Dialog.Title className="visually-hidden">Navigation</Dialog.Title>
          <Dialog.Close className="visually-hidden">Close navigation</Dialog.Close>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
