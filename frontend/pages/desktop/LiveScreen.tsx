// What the live overlay window shows, and the workspace's "live" screen in a browser. The
// live overlay screen replaces this placeholder.

export function LiveScreen() {
  return <div className="live-screen">Live overlay</div>;
}
