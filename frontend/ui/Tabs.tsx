import * as Tabs from "@radix-ui/react-tabs";
import type { ReactNode } from "react";

export interface TabItem<T extends string> {
  value: T;
  label: ReactNode;
  count?: number;
}

/** A row of tabs; the content below is the caller's, chosen by `value`. */
export function TabBar<T extends string>({
  value,
  onChange,
  items,
  label,
  trailing,
}: {
  value: T;
  onChange(value: NoInfer<T>): void;
  items: TabItem<NoInfer<T>>[];
  label: string;
  trailing?: ReactNode;
}) {
  return (
    <Tabs.Root value={value} onValueChange={(v) => onChange(v as T)} activationMode="manual">
      <div className="ui-tabs">
        <Tabs.List aria-label={label} className="ui-tabs__list">
          {items.map((t) => (
            <Tabs.Trigger key={t.value} value={t.value} className="ui-tab">
              {t.label}
              {t.count ? <span className="ui-tab__count">{t.count}</span> : null}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {trailing && <div className="ui-tabs__trailing">{trailing}</div>}
      </div>
    </Tabs.Root>
  );
}
