import {
  AudioLines,
  Bot,
  Bug,
  FilePlus2,
  FileText,
  HelpCircle,
  History,
  Home,
  LifeBuoy,
  LineChart,
  LogOut,
  MessageSquarePlus,
  Moon,
  RefreshCw,
  Settings,
  Sparkles,
  Sun,
} from "lucide-react";
import { Suspense, useCallback, useEffect, useMemo, useReducer, useState } from "react";
import { DESKTOP_NAVIGATE_EVENT, desktopBridge, subscribeCancelSafe } from "../../bridge/desktopBridge";
import { isHost, listen } from "../../bridge/host";
import { requestSystemAccess } from "../../capture/systemAccessGate";
import { useInterviewStore } from "../../live/interviewStore";
import { useHistory, useMeetings } from "../../workspace/hooks";
import { signOut, useCurrentUser } from "../../workspace/session";
import { useWorkspaceStore } from "../../workspace/store";
import {
  DesktopAssistantsPanel,
  DesktopDocumentsPanel,
  DesktopHistoryDetailPanel,
  DesktopHistoryPanel,
  DesktopInsightsPanel,
  DesktopLaunchPanel,
  DesktopProfilePanel,
  DesktopSupportPanel,
  assistantIdOf,
  type LaunchRequest,
  type SupportTab,
} from "../../workspace/screens";
import { Skeleton, useThemeStore } from "../../ui";
import { useUpdates } from "../../update/useUpdates";
import { ErrorBoundary } from "../../ui/ErrorBoundary";
import { AppShell } from "./AppShell";
import { DesktopAccountMenu } from "./DesktopAccountMenu";
import { GoingLiveCover } from "./GoingLiveCover";
import { LiveScreen } from "./LiveScreen";
import { runLaunch } from "./launchFlow";
import {
  addressFor,
  goBack,
  goForward,
  initialNav,
  navItemOf,
  navigate,
  parseScreen,
  startFromAddress,
  SCREEN_TITLES,
  type NavItemId,
  type NavState,
  type ScreenId,
} from "./navigation";
import { PALETTE_ASSISTANTS, type PaletteCommand } from "./palette";
import type { NavSection } from "./Sidebar";
import { WindowControls } from "./WindowControls";

type NavAction = { type: "go"; to: ScreenId } | { type: "back" } | { type: "forward" };

function navReducer(state: NavState, action: NavAction): NavState {
  if (action.type === "back") return goBack(state);
  if (action.type === "forward") return goForward(state);
  return navigate(state, action.to);
}

export interface WorkspaceProps {
  maximized: boolean;
  onMaximizedChange(maximized: boolean): void;
  version: string | null;
}

export function Workspace({ maximized, onMaximizedChange, version }: WorkspaceProps) {
  const inHost = isHost();
  const { user, refetch } = useCurrentUser();
  const meetings = useMeetings();
  const history = useHistory();
  const resolved = useThemeStore((s) => s.resolved);
  const setTheme = useThemeStore((s) => s.setTheme);

  const [start] = useState(() => startFromAddress(window.location.search));
  const [nav, dispatch] = useReducer(navReducer, start.screen, initialNav);
  const [sessionId, setSessionId] = useState<string | null>(start.sessionId);
  const [supportTab, setSupportTab] = useState<SupportTab>("help");
  const [supportKey, setSupportKey] = useState(0);
  const [initialAssistantId, setInitialAssistantId] = useState<string | null>(null);
  const [openNew, setOpenNew] = useState<"new-assistant" | "new-document" | null>(null);
  const [launching, setLaunching] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const screen = nav.screen;
  const updates = useUpdates(version);

  /** Sidebar, palette and panel links: Sessions always reloads, Home forgets the assistant it was opened with. */
  const go = useCallback((to: ScreenId) => {
    if (to === "history") void useWorkspaceStore.getState().ensureHistory(true);
    if (to === "launch") setInitialAssistantId(null);
    dispatch({ type: "go", to });
  }, []);

  const back = () => {
    if (nav.back[nav.back.length - 1] === "launch") setInitialAssistantId(null);
    dispatch({ type: "back" });
  };
  const forward = () => {
    if (nav.forward[0] === "launch") setInitialAssistantId(null);
    dispatch({ type: "forward" });
  };

  const openSupport = (tab: SupportTab) => {
    setSupportTab(tab);
    setSupportKey((k) => k + 1);
    dispatch({ type: "go", to: "support" });
  };

  const openDetail = (id: string) => {
    setSessionId(id);
    dispatch({ type: "go", to: "history-detail" });
  };

  const launchWith = (id: string) => {
    setInitialAssistantId(id);
    dispatch({ type: "go", to: "launch" });
  };

  // The address follows the screen without adding history entries.
  useEffect(() => {
    if (screen === "login") return;
    window.history.replaceState(window.history.state, "", addressFor(window.location.href, screen, sessionId));
  }, [screen, sessionId]);

  // Only the live screen may stay above other windows.
  useEffect(() => {
    if (screen !== "live") void desktopBridge.setAlwaysOnTop(false);
  }, [screen]);

  // The overlay names the screen to show when a live session ends.
  useEffect(() => {
    if (!inHost) return;
    return subscribeCancelSafe(() =>
      listen<{ screen?: unknown } | null>(DESKTOP_NAVIGATE_EVENT, (payload) => {
        const to = parseScreen(payload && typeof payload === "object" ? payload.screen : undefined);
        if (to) go(to);
      }),
    );
  }, [inHost, go]);

  const logOut = () => void signOut();

  const launch = (request: LaunchRequest) => {
    if (launching) return;
    const interview = useInterviewStore.getState();
    void runLaunch(request, {
      inHost,
      requestSystemAccess,
      interview: {
        resetSession: () => interview.resetSession(),
        updateConfig: (c) => useInterviewStore.getState().updateConfig(c),
        startSession: () => useInterviewStore.getState().startSession(),
        setRecording: (on) => useInterviewStore.getState().setRecording(on),
      },
      aiModel: useThemeStore.getState().aiModel,
      openLiveOverlayWindows: () => desktopBridge.openLiveOverlayWindows(),
      waitForLiveOverlayReady: (ms) => desktopBridge.waitForLiveOverlayReady(ms),
      setOverlayVisibility: (v) => desktopBridge.setOverlayVisibility(v),
      isOverlayOpen: () => desktopBridge.isOverlayOpen(),
      hideMainWindow: () => desktopBridge.hideMainWindow(),
      setLaunching,
      showBanner: setBanner,
      showScreen: (s) => (s === "launch" ? go("launch") : dispatch({ type: "go", to: s })),
    });
  };

  const sections: NavSection[] = [
    {
      items: [
        { id: "launch", label: "Home", icon: Home, hue: 262 },
        { id: "assistants", label: "Assistants", icon: Bot, hue: 300, count: meetings.data.length },
        { id: "history", label: "Sessions", icon: History, hue: 192, count: history.data.length },
        { id: "documents", label: "Documents", icon: FileText, hue: 150 },
      ],
    },
    {
      heading: "Account",
      items: [
        { id: "profile", label: "Settings", icon: Settings, hue: 220 },
        { id: "support", label: "Support", icon: LifeBuoy, hue: 24 },
      ],
    },
  ];

  const toggleTheme = () => setTheme(resolved === "dark" ? "light" : "dark");

  const commands = useMemo<PaletteCommand[]>(() => {
    const navItems = sections.flatMap((s) => s.items);
    return [
      {
        id: "go-live",
        group: "Actions",
        label: "Go live",
        keywords: "launch start session interview",
        icon: AudioLines,
        run: () => go("launch"),
      },
      {
        id: "new-assistant",
        group: "Actions",
        label: "New assistant",
        icon: Sparkles,
        run: () => {
          setOpenNew("new-assistant");
          go("assistants");
        },
      },
      {
        id: "add-document",
        group: "Actions",
        label: "Add document",
        keywords: "resume upload note",
        icon: FilePlus2,
        run: () => {
          setOpenNew("new-document");
          go("documents");
        },
      },
      {
        id: "support-write",
        group: "Support",
        label: "Contact support",
        keywords: "help email write message",
        icon: MessageSquarePlus,
        run: () => openSupport("write"),
      },
      {
        id: "support-report",
        group: "Support",
        label: "Report an issue",
        keywords: "bug problem broken",
        icon: Bug,
        run: () => openSupport("report"),
      },
      {
        id: "support-help",
        group: "Support",
        label: "Help center",
        keywords: "faq guide how",
        icon: HelpCircle,
        run: () => openSupport("help"),
      },
      ...navItems.map((item) => ({ id: `nav-${item.id}`, group: "Go to", label: item.label, icon: item.icon, run: () => go(item.id) })),
      { id: "nav-insights", group: "Go to", label: "Insights", keywords: "analytics stats", icon: LineChart, run: () => go("insights") },
      ...meetings.data.slice(0, PALETTE_ASSISTANTS).map((m) => ({
        id: `launch-${assistantIdOf(m)}`,
        group: "Launch with assistant",
        label: m.company || "Untitled assistant",
        avatarName: m.company || "",
        hint: "Go live",
        run: () => launchWith(assistantIdOf(m)),
      })),
      {
        id: "theme",
        group: "Preferences",
        label: resolved === "dark" ? "Switch to light mode" : "Switch to dark mode",
        icon: resolved === "dark" ? Sun : Moon,
        run: toggleTheme,
      },
      { id: "updates", group: "Preferences", label: "Check for updates", icon: RefreshCw, run: updates.check },
      { id: "logout", group: "Preferences", label: "Log out", icon: LogOut, run: logOut },
    ];
    // The palette is rebuilt when its inputs change; the handlers only dispatch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [meetings.data, history.data.length, resolved, go]);

  const content = (() => {
    switch (screen) {
      case "launch":
        return (
          <DesktopLaunchPanel
            key={initialAssistantId ?? "home"}
            firstName={user?.firstName}
            initialAssistantId={initialAssistantId}
            launching={launching}
            onLaunch={launch}
            onOpenHistory={() => go("history")}
            onOpenSession={openDetail}
            onOpenAssistants={() => go("assistants")}
            onNewAssistant={() => {
              setOpenNew("new-assistant");
              go("assistants");
            }}
          />
        );
      case "live":
        return <LiveScreen />;
      case "assistants":
        return (
          <DesktopAssistantsPanel onLaunch={launchWith} openNew={openNew === "new-assistant"} onOpenNewConsumed={() => setOpenNew(null)} />
        );
      case "history":
        return <DesktopHistoryPanel onOpenInsights={() => go("insights")} onOpenLive={() => go("launch")} onOpenDetail={openDetail} />;
      case "history-detail":
        return sessionId ? (
          <Suspense fallback={<Skeleton width="40%" height={24} />}>
            <DesktopHistoryDetailPanel key={sessionId} sessionId={sessionId} onBack={() => go("history")} />
          </Suspense>
        ) : (
          <DesktopHistoryPanel onOpenInsights={() => go("insights")} onOpenLive={() => go("launch")} onOpenDetail={openDetail} />
        );
      case "insights":
        return <DesktopInsightsPanel onBack={() => go("history")} />;
      case "documents":
        return <DesktopDocumentsPanel openNew={openNew === "new-document"} onOpenNewConsumed={() => setOpenNew(null)} />;
      case "profile":
        return (
          <DesktopProfilePanel key={user?.id ?? "none"} user={user} onRefreshUser={() => refetch()} onDeleted={logOut} onLogOut={logOut} />
        );
      case "support":
        return <DesktopSupportPanel key={supportKey} initialTab={supportTab} />;
      default:
        return null;
    }
  })();

  if (screen === "live") return <LiveScreen />;
  const screenKey = `${screen}:${screen === "history-detail" ? sessionId : ""}`;

  return (
    <>
      <AppShell
        sections={sections}
        active={navItemOf(screen)}
        onNavigate={(id: NavItemId) => go(id)}
        title={SCREEN_TITLES[screen]}
        canBack={nav.back.length > 0}
        canForward={nav.forward.length > 0}
        onBack={back}
        onForward={forward}
        onGoLive={() => go("launch")}
        account={<DesktopAccountMenu user={user} onProfile={() => go("profile")} onSupport={openSupport} onLogOut={logOut} />}
        commands={commands}
        dragRegion={inHost}
        onTitleDoubleClick={() => void desktopBridge.maximizeToggle().then(onMaximizedChange)}
        windowControls={inHost ? <WindowControls maximized={maximized} onMaximizedChange={onMaximizedChange} /> : undefined}
        sidebarFooter={updates.footer}
        updateBanner={updates.banner}
        resolvedTheme={resolved}
        onToggleTheme={toggleTheme}
        banner={banner}
        onDismissBanner={() => setBanner(null)}
        screenKey={screenKey}
      >
        {/* A screen that fails to draw says so; the shell around it keeps working. */}
        <ErrorBoundary what={`The ${SCREEN_TITLES[screen] ?? "current"} screen`} resetKey={screenKey}>
          {content}
        </ErrorBoundary>
      </AppShell>
      {updates.dialog}
      {launching && <GoingLiveCover />}
    </>
  );
}
