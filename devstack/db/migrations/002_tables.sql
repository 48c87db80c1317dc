-- The tables the client uses: profiles, documents (resumes), assistants (meetings), saved sessions and their answer pairs, support requests. Every row belongs to a user;
-- deleting the user removes all of them.
create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text,
  username text,
  bio text,
  role text,
  account_role text not null default 'user',
  avatar_url text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.resumes (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  title text,
  content text,
  file_type text default 'text/plain',
  file_size bigint default 0,
  file_url text,
  is_primary boolean default false,
  is_archived boolean default false,
  doc_type text default 'resume',
  tags text[] default '{}',
  project_context text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index resumes_user on public.resumes (user_id, created_at desc);

create table public.meetings (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  company text,
  custom_instructions text,
  resume_id uuid references public.resumes (id) on delete set null,
  resume_text text,
  project_context text,
  is_assistant boolean default false,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index meetings_user on public.meetings (user_id);

create table public.history_logs (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  meeting_id uuid references public.meetings (id) on delete set null,
  company text,
  role text,
  type text,
  session_type text default 'live',
  job_description text,
  custom_instructions text,
  resume_text text,
  date date,
  duration double precision default 0,
  ai_responses_count integer default 0,
  transcript jsonb default '[]',
  session_analytics jsonb default '[]',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index history_logs_user on public.history_logs (user_id, created_at desc);

create table public.session_qna (
  id uuid primary key default gen_random_uuid(),
  history_log_id uuid not null references public.history_logs (id) on delete cascade,
  question text,
  answer text,
  screenshots jsonb default '[]',
  sort_order integer default 0,
  "timestamp" timestamptz default now(),
  created_at timestamptz not null default now()
);
create index session_qna_parent on public.session_qna (history_log_id, sort_order);

create table public.feedback (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  type text not null default 'message' check (type in ('message', 'issue')),
  category varchar(50),
  title varchar(200),
  content text,
  email text,
  app_version text,
  surface text check (surface is null or surface in ('desktop', 'web')),
  is_resolved boolean not null default false,
  created_at timestamptz not null default now()
);
create index feedback_user on public.feedback (user_id, created_at desc);

-- A profile row for every new account (name from the sign-up metadata).
create function public.handle_new_user() returns trigger language plpgsql security definer set search_path = public as $$
begin
  insert into public.profiles (id, full_name, username)
  values (new.id, new.raw_user_meta_data ->> 'full_name', split_part(new.email, '@', 1));
  return new;
end $$;
create trigger on_auth_user_created after insert on auth.users for each row execute function public.handle_new_user();

create function public.touch_updated_at() returns trigger language plpgsql as $$
begin
  new.updated_at := now();
  return new;
end $$;
create trigger profiles_touch before update on public.profiles for each row execute function public.touch_updated_at();
create trigger resumes_touch before update on public.resumes for each row execute function public.touch_updated_at();
create trigger meetings_touch before update on public.meetings for each row execute function public.touch_updated_at();
create trigger history_logs_touch before update on public.history_logs for each row execute function public.touch_updated_at();
