import { useState } from "react";
import type { SubmitInput, SupportRequest } from "./support";
import { submitSupportRequest } from "./supportClient";

/** One form's sending: editing → sending → sent, or back to editing with the error kept. */
export function useSupportSubmit(onSent: (request: SupportRequest) => void) {
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState<SupportRequest | null>(null);

  const submit = async (input: SubmitInput) => {
    if (sending) return;
    setSending(true);
    setError(null);
    try {
      const saved = await submitSupportRequest(input);
      onSent(saved);
      setSent(saved);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "We couldn't send that.");
    } finally {
      setSending(false);
    }
  };

  return { sending, error, sent, submit, again: () => setSent(null) };
}
