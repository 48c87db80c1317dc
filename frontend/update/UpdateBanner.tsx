import { Sparkles } from "lucide-react";
import { Button } from "../ui";
import type { UpdateSnapshot } from "./updateController";
import { bannerView } from "./updateTexts";

export function UpdateBanner({ snapshot, latest, onUpdate }: { snapshot: UpdateSnapshot; latest: string; onUpdate(): void }) {
  const view = bannerView(snapshot, latest);
  return (
    <div className="shell__banner">
      <div className="ui-banner ui-banner--accent update-banner" role="status">
        <Sparkles size={16} aria-hidden />
        <div className="ui-banner__text">{view.text}</div>
        <Button size="sm" variant="primary" disabled={view.disabled} busy={view.disabled} onClick={onUpdate}>
          {view.button}
        </Button>
      </div>
    </div>
  );
}
