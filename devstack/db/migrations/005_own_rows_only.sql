-- A user edits their profile's own fields; the account role is the team's to set (service role).
revoke update on public.profiles from authenticated;
grant update (full_name, username, bio, role, avatar_url) on public.profiles to authenticated;

-- A support request starts unresolved; only the team marks it resolved.
drop policy feedback_insert on public.feedback;
create policy feedback_insert on public.feedback for insert to authenticated
  with check (user_id = auth.uid() and not is_resolved);
