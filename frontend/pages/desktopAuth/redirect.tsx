import { createRoot } from "react-dom/client";
import "../shared/base.css";
import "../shared/card.css";
import { SERVICE_ORIGIN } from "../../config";
import { desktopBridge } from "../../bridge/desktopBridge";
import { LOGIN_PATH, loginAddress } from "./handoff";
import { LogoMark } from "./LogoMark";

function Redirecting() {
  return (
    <div className="page-center">
      <div className="card">
        <LogoMark />
        <p>Redirecting to login…</p>
        <a href={LOGIN_PATH}>Click here if you are not redirected</a>
      </div>
    </div>
  );
}

// Inside the client the page runs on the application origin, which has no sign-in.
const base = desktopBridge.isDesktop() ? SERVICE_ORIGIN : window.location.origin;
createRoot(document.getElementById("root")!).render(<Redirecting />);
window.location.assign(loginAddress(base, window.location.search));
