import * as Toast from "@radix-ui/react-toast";
import { CheckCircle2, Info, XCircle } from "lucide-react";
import { useToastStore, type ToastKind } from "./toast";

const ICONS: Record<ToastKind, typeof Info> = { success: CheckCircle2, error: XCircle, info: Info };

/** Bottom-right stack of short messages. */
export function ToastHost() {
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  return (
    <Toast.Provider swipeDirection="right" duration={4000}>
      {toasts.map((t) => {
        const Icon = ICONS[t.kind];
        return (
          <Toast.Root
            key={t.id}
            className={`ui-toast ui-toast--${t.kind}`}
            type={t.kind === "error" ? "foreground" : "background"}
            duration={t.kind === "error" ? 6000 : 4000}
            onOpenChange={(open) => !open && dismiss(t.id)}
            data-testid="toast"
          >
            <Icon className="ui-toast__icon" size={16} aria-hidden />
            <Toast.Description className="ui-toast__text">{t.text}</Toast.Description>
          </Toast.Root>
        );
      })}
      <Toast.Viewport className="ui-toast-viewport" />
    </Toast.Provider>
  );
}
