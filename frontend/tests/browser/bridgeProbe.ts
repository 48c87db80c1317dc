import { desktopBridge, type DesktopBridge } from "../../bridge/desktopBridge";

declare global {
  interface Window {
    desktopBridge: DesktopBridge;
  }
}

window.desktopBridge = desktopBridge;
document.title = "bridge probe ready";
