-- Row changes for the realtime service: a trigger stores each change with the row's owner and
-- announces its id on the channel `devstack_changes` (NOTIFY payloads are limited to 8000 bytes,
-- so the change itself waits in realtime.changes until the server reads and removes it).
create schema realtime;

create table realtime.changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  type text not null,
  owner uuid,
  record jsonb,
  old_record jsonb,
  commit_timestamp timestamptz not null default now()
);

create function realtime.capture_change() returns trigger language plpgsql security definer set search_path = public as $$
declare
  rec jsonb := case when tg_op = 'DELETE' then null else to_jsonb(new) end;
  old_rec jsonb := case when tg_op = 'INSERT' then null else to_jsonb(old) end;
  src jsonb := coalesce(rec, old_rec);
  who uuid;
  change_id bigint;
begin
  if tg_table_name = 'profiles' then
    who := (src ->> 'id')::uuid;
  elsif tg_table_name = 'session_qna' then
    select h.user_id into who from public.history_logs h where h.id = (src ->> 'history_log_id')::uuid;
  else
    who := (src ->> 'user_id')::uuid;
  end if;
  insert into realtime.changes (schema_name, table_name, type, owner, record, old_record)
  values (tg_table_schema, tg_table_name, tg_op, who, rec, old_rec)
  returning id into change_id;
  perform pg_notify('devstack_changes', change_id::text);
  return null;
end $$;

create trigger profiles_realtime after insert or update or delete on public.profiles for each row execute function realtime.capture_change();
create trigger resumes_realtime after insert or update or delete on public.resumes for each row execute function realtime.capture_change();
create trigger meetings_realtime after insert or update or delete on public.meetings for each row execute function realtime.capture_change();
create trigger history_logs_realtime after insert or update or delete on public.history_logs for each row execute function realtime.capture_change();
create trigger session_qna_realtime after insert or update or delete on public.session_qna for each row execute function realtime.capture_change();
create trigger feedback_realtime after insert or update or delete on public.feedback for each row execute function realtime.capture_change();
