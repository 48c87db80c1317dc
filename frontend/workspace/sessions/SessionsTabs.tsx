import { TabBar } from "../../ui";

export type SessionsTab = "sessions" | "insights";

export function SessionsTabs({ value, onChange, count }: { value: SessionsTab; onChange(value: SessionsTab): void; count?: number }) {
  return (
    <TabBar
      label="Sessions views"
      value={value}
      onChange={onChange}
      items={[
        { value: "sessions", label: "All sessions", count },
        { value: "insights", label: "Insights" },
      ]}
    />
  );
}
