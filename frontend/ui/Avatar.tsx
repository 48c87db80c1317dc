import { useState } from "react";
import { avatarHue, avatarInitials } from "./avatar";

export function Avatar({ name, src, size = 28 }: { name?: string | null; src?: string | null; size?: number }) {
  const [broken, setBroken] = useState(false);
  const hue = avatarHue(name);
  const style = {
    width: size,
    height: size,
    fontSize: Math.max(10, Math.round(size * 0.38)),
    color: `hsl(${hue} var(--movra-avatar-s) var(--movra-avatar-l))`,
    background: `hsl(${hue} 60% var(--movra-avatar-bg-l))`,
  };
  return (
    <span className="ui-avatar" style={style} aria-hidden>
      {src && !broken ? <img src={src} alt="" onError={() => setBroken(true)} referrerPolicy="no-referrer" /> : avatarInitials(name)}
    </span>
  );
}
