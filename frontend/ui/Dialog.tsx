import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { IconButton } from "./Button";

export interface ModalProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  size?: "narrow" | "normal" | "wide";
  children?: ReactNode;
  footer?: ReactNode;
  /** Which element takes the focus on opening; default: the first focusable one. */
  onOpenAutoFocus?(event: Event): void;
  /** Renders the content inside a form; the footer's submit button submits it. */
  onSubmit?(): void;
  className?: string;
}

/** A centred dialog over a dimmed, blurred backdrop. */
export function Modal({
  open,
  onOpenChange,
  title,
  description,
  size = "normal",
  children,
  footer,
  onOpenAutoFocus,
  onSubmit,
  className,
}: ModalProps) {
  const classes = ["ui-dialog", size !== "normal" && `ui-dialog--${size}`, className].filter(Boolean).join(" ");
  const inner = (
    <>
      <div className="ui-dialog__head">
        <Dialog.Title className="ui-dialog__title">{title}</Dialog.Title>
        {description ? (
          <Dialog.Description className="ui-dialog__description">{description}</Dialog.Description>
        ) : (
          <Dialog.Description className="visually-hidden">{title}</Dialog.Description>
        )}
      </div>
      {children !== undefined && <div className="ui-dialog__body">{children}</div>}
      {footer && <div className="ui-dialog__footer">{footer}</div>}
    </>
  );
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        <Dialog.Content className={classes} onOpenAutoFocus={onOpenAutoFocus} aria-describedby={undefined}>
          {onSubmit ? (
            <form
              className="ui-dialog__form"
              onSubmit={(e) => {
                e.preventDefault();
                onSubmit();
              }}
            >
              {inner}
            </form>
          ) : (
            inner
          )}
          <Dialog.Close asChild>
            <IconButton className="ui-dialog__close" label="Close" icon={X} tip={false} />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export interface SheetProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
}

/** A panel that slides in at the right edge. */
export function Sheet({ open, onOpenChange, title, description, children, footer }: SheetProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="ui-backdrop" />
        <Dialog.Content className="ui-sheet">
          <div className="ui-dialog__head">
            <Dialog.Title className="ui-dialog__title">{title}</Dialog.Title>
            <Dialog.Description className="ui-dialog__description">{description}</Dialog.Description>
          </div>
          <div className="ui-dialog__body">{children}</div>
          {footer && <div className="ui-dialog__footer">{footer}</div>}
          <Dialog.Close asChild>
            <IconButton className="ui-dialog__close" label="Close" icon={X} tip={false} />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
