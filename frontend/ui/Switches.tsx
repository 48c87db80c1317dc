import * as Switch from "@radix-ui/react-switch";
import * as ToggleGroup from "@radix-ui/react-toggle-group";
import type { ReactNode } from "react";

export interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  count?: number;
}

/** A one-of-n switch; choosing the active option again keeps it. */
export function Segmented<T extends string>({
  value,
  onChange,
  options,
  label,
}: {
  value: T;
  onChange(value: NoInfer<T>): void;
  options: SegmentedOption<NoInfer<T>>[];
  label: string;
}) {
  return (
    <ToggleGroup.Root
      type="single"
      className="ui-segmented"
      value={value}
      aria-label={label}
      onValueChange={(next) => {
        if (next) onChange(next as T);
      }}
    >
      {options.map((o) => (
        <ToggleGroup.Item key={o.value} value={o.value} className="ui-segmented__item">
          {o.label}
          {o.count !== undefined && <span className="ui-segmented__count">{o.count}</span>}
        </ToggleGroup.Item>
      ))}
    </ToggleGroup.Root>
  );
}

export function Toggle({ checked, onChange, label }: { checked: boolean; onChange(checked: boolean): void; label: string }) {
  return (
    <Switch.Root className="ui-switch" checked={checked} onCheckedChange={onChange} aria-label={label}>
      <Switch.Thumb className="ui-switch__thumb" />
    </Switch.Root>
  );
}
