import { ArrowLeft, ArrowRight, Menu as MenuIcon, PanelLeftClose, PanelLeftOpen, Search } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useModKey } from "../../workspace/formats";
import { Banner, Button, IconButton, Kbd } from "../../ui";
import { useIsPending } from "../../workspace/hooks";
import { CommandPalette } from "./CommandPalette";
import type { NavItemId } from "./navigation";
import type { PaletteCommand } from "./palette";
import { Sidebar, SidebarDrawer, type NavSection } from "./Sidebar";
import { setSidebarCollapsed, useSidebarCollapsed } from "./sidebarCollapse";

export interface AppShellProps {
  sections: NavSection[];
  active: NavItemId | null;
  onNavigate(id: NavItemId): void;
  title: string | null;
  canBack: boolean;
  canForward: boolean;
  onBack(): void;
  onForward(): void;
  onGoLive(): void;
  account: ReactNode;
  commands: PaletteCommand[];
  dragRegion: boolean;
  onTitleDoubleClick?(): void;
  windowControls?: ReactNode;
  sidebarFooter?: ReactNode;
  resolvedTheme: "light" | "dark";
  onToggleTheme(): void;
  banner: string | null;
  onDismissBanner(): void;
  /** Where the update banner goes when there is one. */
  updateBanner?: ReactNode;
  screenKey: string;
  children: ReactNode;
}

export function AppShell(props: AppShellProps) {
  const collapsed = useSidebarCollapsed();
  const [palette, setPalette] = useState(false);
  const [drawer, setDrawer] = useState(false);
  const pending = useIsPending();
  const mod = useModKey();

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      if (e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPalette((p) => !p);
      } else if (e.key === "\\") {
        e.preventDefault();
        setSidebarCollapsed(!collapsed);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [collapsed]);

  const sidebar = (drawerMode: boolean) => (
    <Sidebar
      sections={props.sections}
      active={props.active}
      collapsed={drawerMode ? false : collapsed}
      onNavigate={(id) => {
        setDrawer(false);
        props.onNavigate(id);
      }}
      onGoLive={() => {
        setDrawer(false);
        props.onGoLive();
      }}
      resolvedTheme={props.resolvedTheme}
      onToggleTheme={props.onToggleTheme}
      footer={props.sidebarFooter}
    />
  );

  return (
    <div className="shell" data-collapsed={collapsed}>
      <header
        className="shell__header"
        data-movra-drag-region={props.dragRegion ? "" : undefined}
        onDoubleClick={(e) => {
          if (props.dragRegion && e.target === e.currentTarget) props.onTitleDoubleClick?.();
        }}
      >
        <div className="shell__header-left" data-movra-drag-region="false">
          <IconButton className="shell__menu" label="Open navigation" icon={MenuIcon} onClick={() => setDrawer(true)} />
          <span className="shell__brand">
            <img src="/logo-icon.svg" alt="" draggable={false} />
            {!collapsed && <span>Movra</span>}
          </span>
          <IconButton
            className="shell__collapse"
            label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
            icon={collapsed ? PanelLeftOpen : PanelLeftClose}
            onClick={() => setSidebarCollapsed(!collapsed)}
          />
          <span className="shell__history">
            <IconButton label="Back" icon={ArrowLeft} disabled={!props.canBack} onClick={props.onBack} />
            <IconButton label="Forward" icon={ArrowRight} disabled={!props.canForward} onClick={props.onForward} />
          </span>
          {props.title && <span className="shell__title">{props.title}</span>}
        </div>
        <div className="shell__header-center">
          <button type="button" className="shell__search" data-movra-drag-region="false" onClick={() => setPalette(true)}>
            <Search size={14} aria-hidden />
            <span>Search or jump to…</span>
            <span className="shell__search-keys">
              <Kbd>{mod === "⌘" ? "⌘" : "Ctrl"}</Kbd>
              <Kbd>K</Kbd>
            </span>
          </button>
        </div>
        <div className="shell__header-right" data-movra-drag-region="false">
          {props.account}
          {props.windowControls}
        </div>
      </header>
      <div className="shell__body">
        <aside className="shell__sidebar">{sidebar(false)}</aside>
        <main className="shell__main">
          {pending && <div className="shell__activity" role="progressbar" aria-label="Loading" />}
          {props.banner && (
            <div className="shell__banner">
              <Banner
                tone="warning"
                action={
                  <Button size="sm" onClick={props.onDismissBanner}>
                    Dismiss
                  </Button>
                }
              >
                {props.banner}
              </Banner>
            </div>
          )}
          {props.updateBanner}
          <div className="shell__content" key={props.screenKey}>
            {props.children}
          </div>
        </main>
      </div>
      <SidebarDrawer open={drawer} onOpenChange={setDrawer}>
        {sidebar(true)}
      </SidebarDrawer>
      <CommandPalette open={palette} onOpenChange={setPalette} commands={props.commands} />
    </div>
  );
}
