import { Search } from "lucide-react";
import { forwardRef, useId, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  required?: boolean;
  /** Shown at the right of the label (a chooser, a counter). */
  aside?: ReactNode;
  children(id: string): ReactNode;
}

/** A label, an optional hint and one control; the control receives the id the label points at. */
export function Field({ label, hint, required, aside, children }: FieldProps) {
  const id = useId();
  return (
    <div className="ui-field">
      <div className="ui-field__head">
        <label className="ui-field__label" htmlFor={id}>
          {label}
          {required && (
            <span className="ui-field__required" aria-hidden>
              *
            </span>
          )}
        </label>
        {aside}
      </div>
      {hint && <div className="ui-field__hint">{hint}</div>}
      {children(id)}
    </div>
  );
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className, ...rest },
  ref,
) {
  return <input ref={ref} className={className ? `ui-input ${className}` : "ui-input"} {...rest} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, ...rest },
  ref,
) {
  return <textarea ref={ref} className={className ? `ui-textarea ${className}` : "ui-textarea"} {...rest} />;
});

export interface SearchInputProps {
  value: string;
  onChange(value: string): void;
  placeholder: string;
  autoFocus?: boolean;
}

export function SearchInput({ value, onChange, placeholder, autoFocus }: SearchInputProps) {
  return (
    <div className="ui-search">
      <Search size={15} aria-hidden />
      <input
        className="ui-input"
        type="search"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        autoFocus={autoFocus}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
