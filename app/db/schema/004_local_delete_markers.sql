-- スキーマ v4: この端末での削除を記録する
--
-- 他の端末から届いた削除は sync_tombstones に残していたが、この端末で消した記録は何も
-- 残らず、別の端末の古い編集が届くと消したはずの記録がよみがえっていた。削除した時刻を
-- 残し、それより古い変更は適用しない（新しい変更は従来どおり勝つ）。

CREATE TRIGGER IF NOT EXISTS trg_products_tombstone
AFTER DELETE ON products
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('products', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_tombstone
AFTER DELETE ON product_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('product_cost_items', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_tombstone
AFTER DELETE ON production_batches
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('production_batches', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_tombstone
AFTER DELETE ON batch_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('batch_cost_items', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_tombstone
AFTER DELETE ON orders
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('orders', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_tombstone
AFTER DELETE ON order_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('order_items', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_tombstone
AFTER DELETE ON expenses
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('expenses', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_tombstone
AFTER DELETE ON expense_categories
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('expense_categories', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_tombstone
AFTER DELETE ON inventory_entries
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('inventory_entries', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_tombstone
AFTER DELETE ON draws
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('draws', CAST(OLD.id AS TEXT), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_tombstone
AFTER DELETE ON shared_settings
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_tombstones (entity_table, entity_id, changed_at)
  VALUES ('shared_settings', OLD.key, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(entity_table, entity_id) DO UPDATE SET changed_at = excluded.changed_at
  WHERE sync_tombstones.changed_at < excluded.changed_at;
END;

