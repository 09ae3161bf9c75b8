-- スキーマ v3: ショップ注文の識別
--
-- 取り込んだ注文に、ショップ自身の識別（エクスポートの Id、なければ Name）を持たせる。
-- 取り込み済みかどうかは注文番号ではなくこの識別で決まるので、アプリで登録した注文が
-- ショップの次の番号を使っても、ショップの注文は失われない。

ALTER TABLE orders ADD COLUMN shop_order_id TEXT;
ALTER TABLE orders ADD COLUMN shop_order_name TEXT;
CREATE INDEX IF NOT EXISTS idx_orders_shop_order_id ON orders(shop_order_id);
CREATE INDEX IF NOT EXISTS idx_orders_shop_order_name ON orders(shop_order_name);

-- 同期の送信内容に新しい列を含める。
DROP TRIGGER IF EXISTS trg_orders_upsert;
DROP TRIGGER IF EXISTS trg_orders_update;
CREATE TRIGGER trg_orders_upsert
AFTER INSERT ON orders
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'orders',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_number', NEW.order_number, 'order_date', NEW.order_date, 'status', NEW.status, 'channel', NEW.channel, 'payment_method', NEW.payment_method, 'customer_name', NEW.customer_name, 'shipping_income', NEW.shipping_income, 'discount', NEW.discount, 'payment_fee', NEW.payment_fee, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'shop_order_id', NEW.shop_order_id, 'shop_order_name', NEW.shop_order_name),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

CREATE TRIGGER trg_orders_update
AFTER UPDATE ON orders
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT
    lower(hex(randomblob(16))),
    'orders',
    CAST(NEW.id AS TEXT),
    'upsert',
    json_object('id', NEW.id, 'order_number', NEW.order_number, 'order_date', NEW.order_date, 'status', NEW.status, 'channel', NEW.channel, 'payment_method', NEW.payment_method, 'customer_name', NEW.customer_name, 'shipping_income', NEW.shipping_income, 'discount', NEW.discount, 'payment_fee', NEW.payment_fee, 'memo', NEW.memo, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'shop_order_id', NEW.shop_order_id, 'shop_order_name', NEW.shop_order_name),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
    COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  WHERE COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0';
END;

-- これまでの取り込みで入った注文は、番号がショップの Name のまま。各端末が同じ規則で
-- 自分で埋めるので、同期には送らない。
INSERT INTO sync_meta (key, value) VALUES ('apply_gate', '1')
  ON CONFLICT(key) DO UPDATE SET value = '1';
UPDATE orders SET shop_order_name = order_number
WHERE channel = 'Shopify' AND payment_method = 'Shopify Payments'
  AND memo LIKE 'Shopify CSVから取り込み%';
DELETE FROM sync_meta WHERE key = 'apply_gate';
