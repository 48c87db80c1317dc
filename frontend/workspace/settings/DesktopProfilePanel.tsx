import { Copy, LogOut, Monitor, Moon, Palette, Save, ShieldAlert, Sun, Trash2, UserRound } from "lucide-react";
import { useState } from "react";
import { isDesktopRuntime } from "../../capture/permissions";
import { Avatar, Banner, Button, Field, PageHeader, Segmented, TextArea, TextInput, useThemeStore, type ThemeChoice } from "../../ui";
import { tryCopyText } from "../../shared/clipboard";
import { getCachedAccessToken } from "../apiClient";
import { getApiUrl } from "../apiUrl";
import type { WorkspaceUser } from "../records";
import { supabase } from "../supabase";
import { accountStillExists, requestAccountDeletion } from "./accountDeletion";
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { MicrophoneRow } from "./MicrophoneRow";

export interface DesktopProfilePanelProps {
  user: WorkspaceUser | null;
  onRefreshUser(): Promise<void> | void;
  onDeleted(): void;
  onLogOut(): void;
}

function Section({
  icon: Icon,
  title,
  description,
  children,
  danger,
}: {
  icon: typeof Palette;
  title: string;
  description?: string;
  children: React.ReactNode;
  danger?: boolean;
}) {
  return (
    <section className={danger ? "ws-card ws-settings__section ws-settings__section--danger" : "ws-card ws-settings__section"}>
      <header className="ws-settings__head">
        <h2 className="ws-card__title">
          <Icon size={15} aria-hidden /> {title}
        </h2>
        {description && <p className="ws-muted">{description}</p>}
      </header>
      {children}
    </section>
  );
}

const messageOf = (e: unknown, fallback: string) =>
  e instanceof Error && e.message
    ? e.message
    : e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string"
      ? (e as { message: string }).message
      : fallback;

export function DesktopProfilePanel({ user, onRefreshUser, onDeleted, onLogOut }: DesktopProfilePanelProps) {
  const theme = useThemeStore((s) => s.theme);
  const setTheme = useThemeStore((s) => s.setTheme);
  const [name, setName] = useState(user?.name ?? "");
  const [bio, setBio] = useState(user?.bio ?? "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const report = (ok: string | null, fail: string | null) => {
    setSuccess(ok);
    setError(fail);
  };

  const saveProfile = async () => {
    setSaving(true);
    report(null, null);
    try {
      const fullName = name.trim() || null;
      const about = bio.trim() || null;
      const meta = await supabase.auth.updateUser({ data: { full_name: fullName, bio: about } });
      if (meta.error) throw meta.error;
      if (user?.id) {
        const row = await supabase.from("profiles").update({ full_name: fullName, bio: about }).eq("id", user.id);
        if (row.error) throw row.error;
      }
      await onRefreshUser();
      report("Profile updated.", null);
    } catch (e) {
      report(null, messageOf(e, "Could not update profile."));
    } finally {
      setSaving(false);
    }
  };

  const copyUserId = async () => {
    if (await tryCopyText((user?.username ?? "").toUpperCase())) report("User ID copied.", null);
    else report(null, "Could not copy the user ID.");
  };

  const deleteAccount = async () => {
    setDeleting(true);
    report(null, null);
    try {
      await requestAccountDeletion({
        fetch: (...a) => fetch(...a),
        url: getApiUrl("/api/account/delete"),
        token: await getCachedAccessToken(),
      });
      setDeleteOpen(false);
      onDeleted();
    } catch (e) {
      setDeleteOpen(false);
      if (!(await accountStillExists(() => supabase.auth.getUser()))) {
        // The service got far enough to remove the account: nothing is left to stay signed in to.
        onDeleted();
        return;
      }
      report(null, messageOf(e, "Failed to delete account."));
    } finally {
      setDeleting(false);
    }
  };

  return (
    <div className="ws-screen ws-settings">
      <PageHeader title="Settings" description="Your profile, appearance, permissions and account." />
      {error && <Banner tone="danger">{error}</Banner>}
      {success && <Banner tone="accent">{success}</Banner>}

      <Section icon={UserRound} title="Profile" description="How you appear across Movra.">
        <div className="ws-profile">
          <Avatar name={name || user?.name} src={user?.avatarUrl} size={48} />
          <div className="ui-cell-text">
            <span className="ui-cell-title">{name || user?.name || "Your name"}</span>
            <span className="ui-cell-sub">{user?.email || "Signed in"}</span>
          </div>
        </div>
        <form
          className="ws-form"
          onSubmit={(e) => {
            e.preventDefault();
            void saveProfile();
          }}
        >
          <Field label="Full name">
            {(id) => <TextInput id={id} value={name} placeholder="Your name" onChange={(e) => setName(e.target.value)} />}
          </Field>
          <Field label="Bio" hint="Optional. A short professional summary.">
            {(id) => (
              <TextArea
                id={id}
                rows={3}
                value={bio}
                placeholder="Staff engineer focused on payments infrastructure…"
                onChange={(e) => setBio(e.target.value)}
              />
            )}
          </Field>
          <div>
            <Button type="submit" variant="primary" icon={Save} busy={saving} disabled={saving}>
              Save profile
            </Button>
          </div>
        </form>
      </Section>

      <Section icon={Palette} title="Appearance">
        <div className="ws-setting">
          <div className="ws-setting__text">
            <strong>Theme</strong>
            <span className="ws-muted">Match your system, or pin light or dark.</span>
          </div>
          <Segmented<ThemeChoice>
            label="Theme"
            value={theme}
            onChange={setTheme}
            options={[
              {
                value: "light",
                label: (
                  <>
                    <Sun size={13} aria-hidden /> Light
                  </>
                ),
              },
              {
                value: "dark",
                label: (
                  <>
                    <Moon size={13} aria-hidden /> Dark
                  </>
                ),
              },
              {
                value: "system",
                label: (
                  <>
                    <Monitor size={13} aria-hidden /> System
                  </>
                ),
              },
            ]}
          />
        </div>
      </Section>

      {isDesktopRuntime() && (
        <Section icon={ShieldAlert} title="Permissions" description="Required for live listening and screen questions.">
          <MicrophoneRow />
        </Section>
      )}

      <Section icon={UserRound} title="Account">
        <div className="ws-setting">
          <div className="ws-setting__text">
            <strong>Email</strong>
            <span className="ws-muted">{user?.email || "Not available"}</span>
          </div>
        </div>
        <div className="ws-setting">
          <div className="ws-setting__text">
            <strong>User ID</strong>
            <span className="ws-muted ws-mono">{user?.username ? user.username.toUpperCase() : "—"}</span>
          </div>
          <Button size="sm" icon={Copy} aria-label="Copy user ID" disabled={!user?.username} onClick={() => void copyUserId()}>
            Copy
          </Button>
        </div>
        <div className="ws-setting">
          <div className="ws-setting__text">
            <strong>Sign out</strong>
            <span className="ws-muted">Sign out of Movra on this device.</span>
          </div>
          <Button size="sm" icon={LogOut} onClick={onLogOut}>
            Log out
          </Button>
        </div>
      </Section>

      <Section icon={Trash2} title="Danger zone" danger>
        <div className="ws-setting">
          <div className="ws-setting__text">
            <strong>Delete account</strong>
            <span className="ws-muted">Permanently remove your account, assistants, documents and history.</span>
          </div>
          <Button size="sm" variant="danger" icon={Trash2} onClick={() => setDeleteOpen(true)}>
            Delete account
          </Button>
        </div>
      </Section>
      <DeleteAccountDialog open={deleteOpen} onOpenChange={setDeleteOpen} busy={deleting} onConfirm={() => void deleteAccount()} />
    </div>
  );
}
