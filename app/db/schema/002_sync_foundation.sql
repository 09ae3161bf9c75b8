-- KORVELA Finance 同期スキーマ（複数端末での同期の基盤）
--
-- 設計方針:
--   * ローカルの SQLite は書き込み可能なキャッシュである。
--   * すべての変更は sync_outbox に記録され、オンライン時にクラウドの変更ログ
--     (sync_changes) へアップロードされる。
--   * 他の端末の変更は取得して updated_at の新しい方を採用する（last-writer-wins）。
--   * settings テーブル（テーマ、バックアップ設定、ロゴなど端末ごとの値）は同期しない。
--   * sync_meta の apply_gate が '1' の間、トリガーは何も記録しない。
--
-- バージョン1の業務データはローカル連番の id を持つため、ここで破棄する。
-- 同期される行の id は端末間で一意なアプリ側の RecordId を使う。

CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS sync_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  change_uuid TEXT NOT NULL,
  entity_table TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('upsert', 'delete')),
  payload TEXT NOT NULL DEFAULT '{}',
  changed_at TEXT NOT NULL,
  device_uuid TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_sync_outbox_pending ON sync_outbox(id);

CREATE TABLE IF NOT EXISTS sync_applied (
  change_uuid TEXT PRIMARY KEY,
  applied_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_tombstones (
  entity_table TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  changed_at TEXT NOT NULL,
  PRIMARY KEY (entity_table, entity_id)
);

CREATE TABLE IF NOT EXISTS draws (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  draw_date TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'draw' CHECK (kind IN ('draw', 'repay')),
  amount INTEGER NOT NULL DEFAULT 0 CHECK (amount >= 0),
  method TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_draws_date ON draws(draw_date);

CREATE TABLE IF NOT EXISTS shared_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

-- バージョン1の業務データを破棄する（子テーブルから親テーブルの順）。
DELETE FROM batch_cost_items;
DELETE FROM production_batches;
DELETE FROM product_cost_items;
DELETE FROM order_items;
DELETE FROM orders;
DELETE FROM expenses;
DELETE FROM inventory_entries;
DELETE FROM products;
DELETE FROM audit_log;
DELETE FROM backups;
DELETE FROM draws;
DELETE FROM expense_categories;
DELETE FROM sqlite_sequence;

-- settings の時刻を ISO 8601（ミリ秒と Z 付き）にそろえる。
UPDATE settings
SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', replace(updated_at, ' ', 'T'))
WHERE substr(updated_at, -1) <> 'Z' AND instr(updated_at, '+') = 0;

-- システムの経費カテゴリを固定の id 1〜19 で入れ直す（トリガー作成前なので記録されない）。
INSERT INTO expense_categories (name, kind, is_system, created_at, updated_at) VALUES
  ('商品仕入', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('製造', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('印刷', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('刺繍', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('タグ', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('梱包材', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('送料', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('広告', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('SNS', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('Shopify', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('ドメイン', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('サーバー', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('ソフトウェア', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('撮影', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('カメラ', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('機材', 'fixed', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('交通費', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('外注費', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  ('その他', 'variable', 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));

-- 変更記録トリガー: 同期対象テーブルごとに INSERT / UPDATE / DELETE の3つ。

CREATE TRIGGER IF NOT EXISTS trg_products_upsert
AFTER INSERT ON products
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'products',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'sku', NEW.sku, 'name', NEW.name, 'category', NEW.category, 'variation', NEW.variation, 'size', NEW.size, 'color', NEW.color, 'price', NEW.price, 'image_path', NEW.image_path, 'memo', NEW.memo, 'sale_start_date', NEW.sale_start_date, 'sale_end_date', NEW.sale_end_date, 'is_active', NEW.is_active, 'archived_at', NEW.archived_at, 'cost_method', NEW.cost_method, 'break_even_initial_cost', NEW.break_even_initial_cost, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_products_update
AFTER UPDATE ON products
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'products',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'sku', NEW.sku, 'name', NEW.name, 'category', NEW.category, 'variation', NEW.variation, 'size', NEW.size, 'color', NEW.color, 'price', NEW.price, 'image_path', NEW.image_path, 'memo', NEW.memo, 'sale_start_date', NEW.sale_start_date, 'sale_end_date', NEW.sale_end_date, 'is_active', NEW.is_active, 'archived_at', NEW.archived_at, 'cost_method', NEW.cost_method, 'break_even_initial_cost', NEW.break_even_initial_cost, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_products_delete
AFTER DELETE ON products
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'products',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_upsert
AFTER INSERT ON product_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'product_cost_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'label', NEW.label, 'unit_amount', NEW.unit_amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_update
AFTER UPDATE ON product_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'product_cost_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'label', NEW.label, 'unit_amount', NEW.unit_amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_product_cost_items_delete
AFTER DELETE ON product_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'product_cost_items',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_upsert
AFTER INSERT ON production_batches
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'production_batches',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'batch_name', NEW.batch_name, 'quantity', NEW.quantity, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_update
AFTER UPDATE ON production_batches
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'production_batches',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'batch_name', NEW.batch_name, 'quantity', NEW.quantity, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_production_batches_delete
AFTER DELETE ON production_batches
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'production_batches',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_upsert
AFTER INSERT ON batch_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'batch_cost_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'batch_id', NEW.batch_id, 'label', NEW.label, 'amount', NEW.amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_update
AFTER UPDATE ON batch_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'batch_cost_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'batch_id', NEW.batch_id, 'label', NEW.label, 'amount', NEW.amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_batch_cost_items_delete
AFTER DELETE ON batch_cost_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'batch_cost_items',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_upsert
AFTER INSERT ON orders
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'orders',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_number', NEW.order_number, 'order_date', NEW.order_date, 'status', NEW.status, 'channel', NEW.channel, 'payment_method', NEW.payment_method, 'customer_name', NEW.customer_name, 'shipping_income', NEW.shipping_income, 'discount', NEW.discount, 'payment_fee', NEW.payment_fee, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_update
AFTER UPDATE ON orders
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'orders',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_number', NEW.order_number, 'order_date', NEW.order_date, 'status', NEW.status, 'channel', NEW.channel, 'payment_method', NEW.payment_method, 'customer_name', NEW.customer_name, 'shipping_income', NEW.shipping_income, 'discount', NEW.discount, 'payment_fee', NEW.payment_fee, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_orders_delete
AFTER DELETE ON orders
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'orders',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_upsert
AFTER INSERT ON order_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'order_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_id', NEW.order_id, 'product_id', NEW.product_id, 'variant', NEW.variant, 'quantity', NEW.quantity, 'unit_price', NEW.unit_price, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_update
AFTER UPDATE ON order_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'order_items',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_id', NEW.order_id, 'product_id', NEW.product_id, 'variant', NEW.variant, 'quantity', NEW.quantity, 'unit_price', NEW.unit_price, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_order_items_delete
AFTER DELETE ON order_items
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'order_items',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_upsert
AFTER INSERT ON expenses
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expenses',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'expense_date', NEW.expense_date, 'amount', NEW.amount, 'category_id', NEW.category_id, 'payee', NEW.payee, 'payment_method', NEW.payment_method, 'product_id', NEW.product_id, 'batch_id', NEW.batch_id, 'is_common', NEW.is_common, 'allocation_method', NEW.allocation_method, 'allocation_ratios', NEW.allocation_ratios, 'receipt_path', NEW.receipt_path, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_update
AFTER UPDATE ON expenses
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expenses',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'expense_date', NEW.expense_date, 'amount', NEW.amount, 'category_id', NEW.category_id, 'payee', NEW.payee, 'payment_method', NEW.payment_method, 'product_id', NEW.product_id, 'batch_id', NEW.batch_id, 'is_common', NEW.is_common, 'allocation_method', NEW.allocation_method, 'allocation_ratios', NEW.allocation_ratios, 'receipt_path', NEW.receipt_path, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expenses_delete
AFTER DELETE ON expenses
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expenses',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_upsert
AFTER INSERT ON expense_categories
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expense_categories',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'name', NEW.name, 'kind', NEW.kind, 'is_system', NEW.is_system, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_update
AFTER UPDATE ON expense_categories
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expense_categories',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'name', NEW.name, 'kind', NEW.kind, 'is_system', NEW.is_system, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_expense_categories_delete
AFTER DELETE ON expense_categories
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'expense_categories',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_upsert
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

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_update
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

CREATE TRIGGER IF NOT EXISTS trg_inventory_entries_delete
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

CREATE TRIGGER IF NOT EXISTS trg_draws_upsert
AFTER INSERT ON draws
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'draws',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'draw_date', NEW.draw_date, 'kind', NEW.kind, 'amount', NEW.amount, 'method', NEW.method, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_update
AFTER UPDATE ON draws
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'draws',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'draw_date', NEW.draw_date, 'kind', NEW.kind, 'amount', NEW.amount, 'method', NEW.method, 'note', NEW.note, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_draws_delete
AFTER DELETE ON draws
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'draws',
    CAST(OLD.id AS TEXT),
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_upsert
AFTER INSERT ON shared_settings
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'shared_settings',
    NEW.key,
    'upsert',
    json_object('key', NEW.key, 'value', NEW.value, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_update
AFTER UPDATE ON shared_settings
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'shared_settings',
    NEW.key,
    'upsert',
    json_object('key', NEW.key, 'value', NEW.value, 'updated_at', NEW.updated_at),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER IF NOT EXISTS trg_shared_settings_delete
AFTER DELETE ON shared_settings
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'shared_settings',
    OLD.key,
    'delete',
    '{}',
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;
