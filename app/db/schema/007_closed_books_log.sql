-- スキーマ v7: 締め日以前の記録への他の端末からの変更
--
-- 締め日以前の注文・経費・ロット・在庫の動き・ねん出は、この端末では作成も変更もできない。
-- 他の端末から届いた変更はすべての端末が同じ帳簿になるよう反映し、持ち主が気付けるよう
-- 同期ログに kind 'closed' として残す。CHECK を変えるため表を作り直す（同期しない表）。

CREATE TABLE sync_log_v7 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('conflict', 'failed', 'renumbered', 'merged', 'account', 'closed')),
  entity_table TEXT NOT NULL DEFAULT '',
  entity_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  kept TEXT NOT NULL DEFAULT '',
  lost TEXT NOT NULL DEFAULT '',
  is_read INTEGER NOT NULL DEFAULT 0,
  restored_id TEXT NOT NULL DEFAULT ''
);
INSERT INTO sync_log_v7 (id, at, kind, entity_table, entity_id, title, detail, kept, lost, is_read, restored_id)
  SELECT id, at, kind, entity_table, entity_id, title, detail, kept, lost, is_read, restored_id FROM sync_log;
DROP TABLE sync_log;
ALTER TABLE sync_log_v7 RENAME TO sync_log;
CREATE INDEX IF NOT EXISTS idx_sync_log_unread ON sync_log(is_read);
