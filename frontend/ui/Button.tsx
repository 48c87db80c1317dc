import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { Loader2, type LucideIcon } from "lucide-react";
import { Tip } from "./Tooltip";

export type ButtonVariant = "default" | "primary" | "accent" | "danger" | "ghost" | "danger-ghost";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "sm" | "md" | "lg";
  icon?: LucideIcon;
  /** Shows a spinner in place of the icon; the button keeps its label. */
  busy?: boolean;
  children?: ReactNode;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "default", size = "md", icon: Icon, busy = false, className, children, type = "button", ...rest },
  ref,
) {
  const classes = ["ui-button", variant !== "default" && `ui-button--${variant}`, size !== "md" && `ui-button--${size}`, className]
    .filter(Boolean)
    .join(" ");
  const iconSize = size === "sm" ? 14 : 15;
  return (
    <button ref={ref} type={type} className={classes} aria-busy={busy || undefined} {...rest}>
      {busy ? <Loader2 className="ui-spinner" size={iconSize} aria-hidden /> : Icon ? <Icon size={iconSize} aria-hidden /> : null}
      {children}
    </button>
  );
});

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  icon: LucideIcon;
  size?: number;
  /** Tooltip side; none hides the tooltip (the label stays the accessible name). */
  tip?: "top" | "bottom" | "left" | "right" | false;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, icon: Icon, size = 16, tip = "bottom", className, type = "button", ...rest },
  ref,
) {
  const button = (
    <button ref={ref} type={type} className={className ? `ui-icon-button ${className}` : "ui-icon-button"} aria-label={label} {...rest}>
      <Icon size={size} aria-hidden />
    </button>
  );
  return tip ? (
    <Tip label={label} side={tip}>
      {button}
    </Tip>
  ) : (
    button
  );
});
