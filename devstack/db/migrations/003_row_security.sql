-- Row-level security: a signed-in user reaches only their own rows; service_role bypasses RLS (admin use only).
grant usage on schema public to anon, authenticated, service_role;
grant select, insert, update, delete on all tables in schema public to anon, authenticated, service_role;
-- anon holds the same grants as on a hosted project but no policy admits it: it sees nothing.

alter table public.profiles enable row level security;
alter table public.resumes enable row level security;
alter table public.meetings enable row level security;
alter table public.history_logs enable row level security;
alter table public.session_qna enable row level security;
alter table public.feedback enable row level security;

-- Profiles are created by the sign-up trigger; a user reads and updates their own.
create policy profiles_select on public.profiles for select to authenticated using (id = auth.uid());
create policy profiles_update on public.profiles for update to authenticated using (id = auth.uid()) with check (id = auth.uid());
revoke insert, delete on public.profiles from authenticated;

create policy resumes_owner on public.resumes for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy meetings_owner on public.meetings for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy history_logs_owner on public.history_logs for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
create policy session_qna_owner on public.session_qna for all to authenticated
  using (exists (select 1 from public.history_logs h where h.id = history_log_id and h.user_id = auth.uid()))
  with check (exists (select 1 from public.history_logs h where h.id = history_log_id and h.user_id = auth.uid()));
-- Support requests: written and read by their author; resolution is the team's (service role).
create policy feedback_select on public.feedback for select to authenticated using (user_id = auth.uid());
create policy feedback_insert on public.feedback for insert to authenticated with check (user_id = auth.uid());
revoke update, delete on public.feedback from authenticated;

-- A row may not point at another user's row through a foreign key (FK checks ignore RLS).
create function public.check_meeting_refs() returns trigger language plpgsql security definer set search_path = public as $$
begin
  if new.resume_id is not null
     and not exists (select 1 from public.resumes r where r.id = new.resume_id and r.user_id = new.user_id) then
    raise exception 'resume % does not belong to this user', new.resume_id using errcode = '23503';
  end if;
  return new;
end $$;
create function public.check_history_refs() returns trigger language plpgsql security definer set search_path = public as $$
begin
  if new.meeting_id is not null
     and not exists (select 1 from public.meetings m where m.id = new.meeting_id and m.user_id = new.user_id) then
    raise exception 'meeting % does not belong to this user', new.meeting_id using errcode = '23503';
  end if;
  return new;
end $$;
create trigger meetings_owned_refs before insert or update on public.meetings for each row execute function public.check_meeting_refs();
create trigger history_logs_owned_refs before insert or update on public.history_logs for each row execute function public.check_history_refs();

-- The owner of a row may not be changed.
create function public.keep_owner() returns trigger language plpgsql as $$
begin
  if new.user_id is distinct from old.user_id then
    raise exception 'user_id cannot be changed' using errcode = '42501';
  end if;
  return new;
end $$;
create trigger resumes_keep_owner before update on public.resumes for each row execute function public.keep_owner();
create trigger meetings_keep_owner before update on public.meetings for each row execute function public.keep_owner();
create trigger history_logs_keep_owner before update on public.history_logs for each row execute function public.keep_owner();
