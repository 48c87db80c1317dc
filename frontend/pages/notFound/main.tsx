import { createRoot } from "react-dom/client";
import "../shared/base.css";
import "../shared/card.css";

function NotFound() {
  return (
    <div className="page-center">
      <div className="card">
        <span className="logo-mark">
          <img src="/logo-icon.svg" alt="" width={48} height={48} />
        </span>
        <h1>Page not found</h1>
        <p>The page you are looking for does not exist.</p>
        <a className="button-link" href="/">
          Go home
        </a>
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<NotFound />);
