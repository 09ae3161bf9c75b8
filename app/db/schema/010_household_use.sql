-- スキーマ v10: 家事消費・贈答
--
-- 商品を自分で使ったり知人に贈ったりした分は、在庫から減らし、決算書の「家事消費等」として
-- 収入に数える。在庫の動きの種類に加えるため、表を作り直す（同期の送信内容は変わらない）。

CREATE TABLE inventory_entries_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id),
  entry_date TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('in', 'return', 'damage', 'sample', 'adjustment', 'household')),
  quantity INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO inventory_entries_new (id, product_id, entry_date, type, quantity, note, created_at, updated_at)
  SELECT id, product_id, entry_date, type, quantity, note, created_at, updated_at FROM inventory_entries;
-- 表を消しても行ごとのトリガーは動かない: 同期にも削除の印にも何も残らない。
DROP TABLE inventory_entries;
ALTER TABLE inventory_entries_new RENAME TO inventory_entries;
CREATE INDEX IF NOT EXISTS idx_inventory_product ON inventory_entries(product_id);

CREATE TRIGGER trg_inventory_entries_upsert
AFTER INSERT ON inventory_entries
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'inventory_entries',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'entry_date', NEW.entry_date, 'type', NEW.type, 'quantity', NEW.quantity, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;
CREATE TRIGGER trg_inventory_entries_update
AFTER UPDATE ON inventory_entries
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'inventory_entries',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'entry_date', NEW.entry_date, 'type', NEW.type, 'quantity', NEW.quantity, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;
CREATE TRIGGER trg_inventory_entries_delete
AFTER DELETE ON inventory_entries
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'inventory_entries',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;
CREATE TRIGGER trg_inventory_entries_tombstone
AFTER DELETE ON inventory_entries
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('inventory_entries', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;
