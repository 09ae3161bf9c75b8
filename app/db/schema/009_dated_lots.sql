-- スキーマ v9: ロットの製造日
--
-- ロットは入力した日ではなく、製造・仕入れの日で年度に入る。決算の準備中に前年の製造を
-- 入れても前年に数えられ、端末の時間帯が違っても同じ年度になる。

ALTER TABLE production_batches ADD COLUMN produced_on TEXT;

-- これまでのロットは、この端末で記録した日を製造日とする。各端末が同じ規則で埋めるので、
-- 同期には送らない。
INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')
  ON CONFLICT(key) DO UPDATE SET value = '1';
UPDATE production_batches SET produced_on = date(created_at, 'localtime')
WHERE produced_on IS NULL;
DELETE FROM sync_meta WHERE key = 'apply_gate';

-- 同期の送信内容に製造日を含める。
DROP TRIGGER IF EXISTS trg_production_batches_upsert;
CREATE TRIGGER trg_production_batches_upsert
AFTER INSERT ON production_batches
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'produced_on', p.produced_on, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_production_batches_update;
CREATE TRIGGER trg_production_batches_update
AFTER UPDATE ON production_batches
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'produced_on', p.produced_on, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_batch_cost_items_upsert;
CREATE TRIGGER trg_batch_cost_items_upsert
AFTER INSERT ON batch_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'batch_cost_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'batch_id', NEW.batch_id, 'label', NEW.label, 'amount', NEW.amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'production_batches' AND entity_id = CAST(NEW.batch_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'production_batches' AND entity_id = CAST(NEW.batch_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'produced_on', p.produced_on, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = NEW.batch_id;
END;

DROP TRIGGER IF EXISTS trg_batch_cost_items_update;
CREATE TRIGGER trg_batch_cost_items_update
AFTER UPDATE ON batch_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'batch_cost_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'batch_id', NEW.batch_id, 'label', NEW.label, 'amount', NEW.amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'production_batches' AND entity_id = CAST(NEW.batch_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'production_batches' AND entity_id = CAST(NEW.batch_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'produced_on', p.produced_on, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = NEW.batch_id;
END;

DROP TRIGGER IF EXISTS trg_batch_cost_items_delete;
CREATE TRIGGER trg_batch_cost_items_delete
AFTER DELETE ON batch_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'batch_cost_items', CAST(OLD.id AS TEXT), 'delete',
    json_object('via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'production_batches' AND entity_id = CAST(OLD.batch_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'production_batches' AND entity_id = CAST(OLD.batch_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'produced_on', p.produced_on, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = OLD.batch_id;
END;
