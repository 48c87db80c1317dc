// Which screen of a window controls capture. The first enabled screen takes it when nobody
// has it; a screen that asks for it exclusively takes it from the owner, which lets go
// (stops its capture) so that two screens never capture at once.

export interface CaptureOwnership {
  /** Takes ownership when `exclusive` or nobody owns capture; tells whether `id` owns it now. */
  claim(id: symbol, exclusive: boolean, letGo: () => void): boolean;
  /** Gives ownership up; true when `id` was the owner. */
  release(id: symbol): boolean;
  owner(): symbol | null;
}

export function createCaptureOwnership(): CaptureOwnership {
  let current: { id: symbol; letGo: () => void } | null = null;
  return {
    claim(id, exclusive, letGo) {
      if (current?.id === id) return true;
      if (current && !exclusive) return false;
      const previous = current;
      current = { id, letGo };
      previous?.letGo();
      return true;
    },
    release(id) {
      if (current?.id !== id) return false;
      current = null;
      return true;
    },
    owner: () => current?.id ?? null,
  };
}
