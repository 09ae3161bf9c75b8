-- スキーマ v11: 記録ごとの仕訳の書き出し
--
-- 書き出した仕訳を記録ごとに残す（記録の版と、書いた仕訳そのもの）。後から追加・変更・削除
-- された記録は、次の書き出しで追加の仕訳か、元の仕訳を取り消す訂正仕訳として届く。
-- kind: add（初めて書いた）・change（訂正して書き直した）・delete（取り消した）。

CREATE TABLE IF NOT EXISTS journal_written (
  id INTEGER PRIMARY KEY,
  export_id INTEGER NOT NULL,
  format TEXT NOT NULL,
  source TEXT NOT NULL,
  record_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  version TEXT NOT NULL,
  entry TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX IF NOT EXISTS idx_journal_written_record ON journal_written(format, source, record_id);
CREATE INDEX IF NOT EXISTS idx_journal_written_export ON journal_written(export_id);

CREATE TRIGGER IF NOT EXISTS trg_journal_written_upsert
AFTER INSERT ON journal_written
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_written',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'export_id', NEW.export_id, 'format', NEW.format, 'source', NEW.source, 'record_id', NEW.record_id, 'kind', NEW.kind, 'version', NEW.version, 'entry', NEW.entry, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_written_update
AFTER UPDATE ON journal_written
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_written',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'export_id', NEW.export_id, 'format', NEW.format, 'source', NEW.source, 'record_id', NEW.record_id, 'kind', NEW.kind, 'version', NEW.version, 'entry', NEW.entry, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_written_delete
AFTER DELETE ON journal_written
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'journal_written',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_journal_written_tombstone
AFTER DELETE ON journal_written
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('journal_written', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;
