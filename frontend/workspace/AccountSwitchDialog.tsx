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
  if (accounts.current === undefined) return <UnaskedSignInDialog next={accounts.next} onAnswer={onAnswer} />;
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
          <Dialog.Title className="account-switch__title">{ACCOUNT_SWITCH_TITLE}</Dialog.Title>
          <Dialog.Description className="account-switch__description">
            A sign-in for another account has arrived. Only switch if you just signed in with it yourself.
          </Dialog.Description>
          <dl className="account-switch__accounts">
            <dt>Signed in now</dt>
            <dd data-testid="account-switch-current">{accounts.current}</dd>
            <dt>New sign-in</dt>
            <dd data-testid="account-switch-next">{accounts.next}</dd>
          </dl>
          <div className="account-switch__footer">
            <button type="button" className="account-switch__button" onClick={() => onAnswer(true)}>
              Switch account
            </button>
            <button
              type="button"
              className="account-switch__button account-switch__button--primary"
              onClick={() => onAnswer(false)}
              autoFocus
            >
              Stay signed in
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function UnaskedSignInDialog({ next, onAnswer }: { next: string; onAnswer: (signIn: boolean) => void }) {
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
          <Dialog.Title className="account-switch__title">{UNASKED_SIGN_IN_TITLE}</Dialog.Title>
          <Dialog.Description className="account-switch__description">
            A sign-in arrived that this window did not start. Only continue if you just signed in with this account yourself.
          </Dialog.Description>
          <dl className="account-switch__accounts">
            <dt>New sign-in</dt>
            <dd data-testid="account-switch-next">{next}</dd>
          </dl>
          <div className="account-switch__footer">
            <button type="button" className="account-switch__button" onClick={() => onAnswer(true)}>
              Sign in
            </button>
            <button
              type="button"
              className="account-switch__button account-switch__button--primary"
              onClick={() => onAnswer(false)}
              autoFocus
            >
              Stay signed out
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
