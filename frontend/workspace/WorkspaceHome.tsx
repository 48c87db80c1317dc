import { greeting } from "./formats";
import { useCurrentUser } from "./session";

/** The signed-in workspace until its screens arrive: who is signed in. */
export function WorkspaceHome() {
  const { user, loading } = useCurrentUser();
  return (
    <section className="workspace-home">
      <h1 className="workspace-home__greeting" data-testid="workspace-user">
        {user ? `${greeting()}, ${user.name}` : loading ? "Loading your workspace…" : "Workspace"}
      </h1>
    </section>
  );
}
