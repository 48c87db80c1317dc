import { AudioLines } from "lucide-react";

export function GoingLiveCover() {
  return (
    <div className="going-live" role="status" aria-live="polite">
      <div className="going-live__card">
        <span className="going-live__glyph">
          <AudioLines size={28} aria-hidden />
        </span>
        <h2>Going live…</h2>
        <p>Opening the overlay and priming your context. This window tucks itself away.</p>
      </div>
    </div>
  );
}
