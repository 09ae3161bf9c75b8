-- KORVELA Finance クラウド同期スキーマ
--
-- Supabase プロジェクトの SQL Editor でこのファイルをそのまま実行してください。
-- 何度実行しても同じ結果になります。
--
--   sync_changes: 全端末の変更ログ。各ユーザーは自分の行だけを追加・参照できます。
--   devices:      端末の一覧。各ユーザーは自分の行だけを追加・更新・参照できます。

-- 変更ログ ---------------------------------------------------------------

create table if not exists public.sync_changes (
  id           bigint generated always as identity primary key,
  user_id      uuid not null default auth.uid() references auth.users (id) on delete cascade,
  change_uuid  text not null,
  device_uuid  text not null,
  entity_table text not null,
  entity_id    text not null,
  op           text not null check (op in ('upsert', 'delete')),
  payload      jsonb not null default '{}'::jsonb,
  -- 端末が送った文字列のまま保存し、そのまま返します。
  changed_at   text not null,
  created_at   timestamptz not null default now()
);

-- ユーザーごとに id 順で読み進めるための索引
create index if not exists sync_changes_user_id_id_idx on public.sync_changes (user_id, id);

alter table public.sync_changes enable row level security;

drop policy if exists "sync_changes insert own" on public.sync_changes;
create policy "sync_changes insert own" on public.sync_changes
  for insert to authenticated
  with check ((select auth.uid()) = user_id);

drop policy if exists "sync_changes select own" on public.sync_changes;
create policy "sync_changes select own" on public.sync_changes
  for select to authenticated
  using ((select auth.uid()) = user_id);

grant select, insert on public.sync_changes to authenticated;

-- 追加された行をリアルタイム通知で配信します。
do $$
begin
  if not exists (
    select 1 from pg_publication_tables
    where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'sync_changes'
  ) then
    alter publication supabase_realtime add table public.sync_changes;
  end if;
end
$$;

-- 端末 ---------------------------------------------------------------------

create table if not exists public.devices (
  user_id     uuid not null default auth.uid() references auth.users (id) on delete cascade,
  device_uuid text not null,
  name        text not null default '',
  platform    text not null default 'other',
  last_seen   timestamptz not null default now(),
  unique (user_id, device_uuid)
);

alter table public.devices enable row level security;

drop policy if exists "devices insert own" on public.devices;
create policy "devices insert own" on public.devices
  for insert to authenticated
  with check ((select auth.uid()) = user_id);

drop policy if exists "devices select own" on public.devices;
create policy "devices select own" on public.devices
  for select to authenticated
  using ((select auth.uid()) = user_id);

drop policy if exists "devices update own" on public.devices;
create policy "devices update own" on public.devices
  for update to authenticated
  using ((select auth.uid()) = user_id)
  with check ((select auth.uid()) = user_id);

grant select, insert, update on public.devices to authenticated;
