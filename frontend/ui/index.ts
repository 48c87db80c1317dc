// Shared components of the workspace: Radix primitives with the workspace's look.
import "./ui.css";

export { Button, IconButton, type ButtonProps } from "./Button";
export { Tip, TooltipProvider } from "./Tooltip";
export { Modal, Sheet } from "./Dialog";
export { ConfirmDialog } from "./ConfirmDialog";
export { Menu, MenuTrigger, MenuContent, MenuItem, MenuSeparator, MenuLabel } from "./Menu";
export { ToastHost } from "./ToastHost";
export { toast } from "./toast";
export { Avatar } from "./Avatar";
export { Field, TextInput, TextArea, SearchInput } from "./Field";
export { Badge, Kbd, KeyHints, type BadgeTone } from "./Badge";
export { Segmented, Toggle } from "./Switches";
export { TabBar } from "./Tabs";
export { Banner, EmptyState, Skeleton, TablePlaceholder, Meter, PageHeader } from "./Blocks";
export { ThemeApplier } from "./ThemeApplier";
export { useThemeStore, normalizeLiveAnswerUiModel, type ThemeChoice, type ResolvedTheme } from "./themeStore";
export { useListNavigation } from "./useListNavigation";
