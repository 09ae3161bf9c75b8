-- スキーマ v8: 会計ソフトへの仕訳の書き出し記録
--
-- 会計ソフトは同じ仕訳を二度取り込んでも警告せず、取り消しもできない。書き出した形式と
-- 期間をここに残し、どの端末からでも重なる期間の書き出しを止められるよう同期する。

CREATE TABLE IF NOT EXISTS journal_exports (
  id INTEGER PRIMARY KEY,
  format TEXT NOT NULL,
  range_start TEXT NOT NULL,
  range_end TEXT NOT NULL,
  entry_count INTEGER NOT NULL DEFAULT 0,
  exported_at TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX IF NOT EXISTS idx_journal_exports_format ON journal_exports(format, range_start);

CREATE TRIGGER IF NOT EXISTS trg_journal_exports_upsert
AFTER INSERT ON journal_exports
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_exports',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'format', NEW.format, 'range_start', NEW.range_start, 'range_end', NEW.range_end, 'entry_count', NEW.entry_count, 'exported_at', NEW.exported_at, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_exports_update
AFTER UPDATE ON journal_exports
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_exports',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'format', NEW.format, 'range_start', NEW.range_start, 'range_end', NEW.range_end, 'entry_count', NEW.entry_count, 'exported_at', NEW.exported_at, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_exports_delete
AFTER DELETE ON journal_exports
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_exports',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_exports_tombstone
AFTER DELETE ON journal_exports
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('journal_exports', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;
