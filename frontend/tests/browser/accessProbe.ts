import "../../pages/shared/base.css";
import { requestSystemAccess } from "../../capture/systemAccessGate";

declare global {
  interface Window {
    systemAccess: { requestSystemAccess: typeof requestSystemAccess };
  }
}

window.systemAccess = { requestSystemAccess };
document.title = "access probe ready";
