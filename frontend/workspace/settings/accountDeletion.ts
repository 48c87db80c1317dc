// Account deletion: one POST, never retried, and a sign-out only when it succeeded.

export interface DeletionDeps {
  fetch: typeof fetch;
  url: string;
  token: string;
}

/** Resolves when the service deleted the account; rejects with its error text otherwise. */
export async function requestAccountDeletion({ fetch: send, url, token }: DeletionDeps): Promise<void> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await send(url, { method: "POST", headers });
  } catch {
    throw new Error("Failed to delete account.");
  }
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // Not JSON.
  }
  if (!response.ok) {
    const error = body && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
    throw new Error(typeof error === "string" && error ? error : "Failed to delete account.");
  }
}

/**
 * After a failed deletion the user stays signed in only while the account still exists:
 * a deletion that got half way may already have removed it.
 */
export async function accountStillExists(getUser: () => Promise<{ data: { user: unknown } | null; error: unknown }>): Promise<boolean> {
  try {
    const { data, error } = await getUser();
    return !error && Boolean(data?.user);
  } catch {
    // Unknown: keep the session; the service refuses it if the account is gone.
    return true;
  }
}
