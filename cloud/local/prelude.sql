-- What a hosted Supabase project has built in, for the local service only:
-- the auth schema with its users, auth.uid() from the request's claims, the two API
-- roles and the realtime publication. cloud/schema.sql is applied unchanged after it.

create schema if not exists auth;

create table if not exists auth.users (
  id                 uuid primary key default gen_random_uuid(),
  email              text not null unique,
  encrypted_password text not null,
  email_confirmed_at timestamptz,
  confirmation_token text,
  raw_user_meta_data jsonb not null default '{}'::jsonb,
  last_sign_in_at    timestamptz,
  created_at         timestamptz not null default now(),
  updated_at         timestamptz not null default now()
);

-- Files made by an earlier version of the local service.
alter table auth.users add column if not exists confirmation_token text;

create table if not exists auth.refresh_tokens (
  token      text primary key,
  user_id    uuid not null references auth.users (id) on delete cascade,
  revoked    boolean not null default false,
  created_at timestamptz not null default now()
);

-- The signed-in user of the current request: the "sub" of its JWT claims.
create or replace function auth.uid() returns uuid
  language sql stable
  as $$ select nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'sub', '')::uuid $$;

do $$
begin
  create role anon nologin;
exception when duplicate_object then null;
end
$$;

do $$
begin
  create role authenticated nologin;
exception when duplicate_object then null;
end
$$;

grant usage on schema public to anon, authenticated;
grant usage on schema auth to anon, authenticated;
grant execute on function auth.uid() to anon, authenticated;

do $$
begin
  create publication supabase_realtime;
exception when duplicate_object then null;
end
$$;
