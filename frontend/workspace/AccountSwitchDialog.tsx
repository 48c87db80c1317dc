import * as Dialog from "@radix-ui/react-dialog";
import type { AccountSwitch } from "./deepLink";

export const ACCOUNT_SWITCH_TITLE = "Switch accounts?";
export const UNASKED_SIGN_IN_TITLE = "Sign in to this account?";

/**
 * Asks before a delivered sign-in replaces the account in force, or, signed out, before a
 * sign-in this window did not start is taken. Keeping things as they are is the default:
 * it has the focus, and closing the dialog means the same.
 */
export function AccountSwitchDialog({ accounts, onAnswer }: { accounts: AccountSwitch; onAnswer: (switchAccount: boolean) => void }) {
  const signedOut = accounts.current === undefined;
  return (
    <Dialog.Root
      open
      onOpenChange={(open) => {
        if (!open) onAnswer(false);
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="account-switch__backdrop" />
        <Dialog.Content className="account-switch">
          <Dialog.Title className="account-switch__title">{signedOut ? UNASKED_SIGN_IN_TITLE : ACCOUNT_SWITCH_TITLE}</Dialog.Title>
          <Dialog.Description className="account-switch__description">
            {signedOut
              ? "A sign-in arrived that this window did not start. Only continue if you just signed in with this account yourself."
              : "A sign-in for another account has arrived. Only switch if you just signed in with it yourself."}
          </Dialog.Description>
          <dl className="account-switch__accounts">
            {!signedOut && (
              <>
                <dt>Signed in now</dt>
                <dd data-testid="account-switch-current">{accounts.current}</dd>
              </>
            )}
            <dt>New sign-in</dt>
            <dd data-testid="account-switch-next">{accounts.next}</dd>
          </dl>
          <div className="account-switch__footer">
            <button type="button" className="account-switch__button" onClick={() => onAnswer(true)}>
              {signedOut ? "Sign in" : "Switch account"}
            </button>
            <button
              type="button"
              className="account-switch__button account-switch__button--primary"
              onClick={() => onAnswer(false)}
              autoFocus
            >
              {signedOut ? "Stay signed out" : "Stay signed in"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
