-- スキーマ v6: 同期の記録と統合
--
-- sync_log: 同期で起きた衝突の解決（どの記録の、どちらの版が、なぜ残ったか）、適用できなかった
-- 変更、注文番号の付け替え、同名の分類の統合、アカウント変更の選択を端末ごとに残す。
-- 負けた版（lost）は JSON のまま残し、新しい記録として戻せる。
-- sync_aliases: 統合で消えた記録の id と、その代わりに残った記録の id。後から届く変更が
-- 消えた分類を指していても、残った分類に付け替える。どちらも同期しない。

CREATE TABLE IF NOT EXISTS sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('conflict', 'failed', 'renumbered', 'merged', 'account')),
  entity_table TEXT NOT NULL DEFAULT '',
  entity_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  kept TEXT NOT NULL DEFAULT '',
  lost TEXT NOT NULL DEFAULT '',
  is_read INTEGER NOT NULL DEFAULT 0,
  restored_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sync_log_unread ON sync_log(is_read);

CREATE TABLE IF NOT EXISTS sync_aliases (
  entity_table TEXT NOT NULL,
  from_id TEXT NOT NULL,
  to_id TEXT NOT NULL,
  PRIMARY KEY (entity_table, from_id)
);
