-- スキーマ v5: 明細は親の記録に従う
--
-- 注文の明細・商品の原価項目・ロットの原価項目は、親を編集するたびに消して新しい id で
-- 書き直す。明細を別々の変更として送ると、二つの端末で同じ注文を編集したとき両方の明細が
-- 残っていた。親の変更に明細の一覧を含めて送り、勝った版の明細だけを残す。
-- 明細ごとの変更も前の版の端末のために送り続けるが、via_parent の印を付け、この版の
-- 端末は親の一覧に従う。

CREATE INDEX IF NOT EXISTS idx_order_items_order_id ON order_items(order_id);
CREATE INDEX IF NOT EXISTS idx_product_cost_items_product_id ON product_cost_items(product_id);
CREATE INDEX IF NOT EXISTS idx_batch_cost_items_batch_id ON batch_cost_items(batch_id);
CREATE INDEX IF NOT EXISTS idx_sync_outbox_entity ON sync_outbox(entity_table, entity_id);

DROP TRIGGER IF EXISTS trg_orders_upsert;
CREATE TRIGGER trg_orders_upsert
AFTER INSERT ON orders
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'orders', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'order_number', p.order_number, 'order_date', p.order_date, 'status', p.status, 'channel', p.channel, 'payment_method', p.payment_method, 'customer_name', p.customer_name, 'shipping_income', p.shipping_income, 'discount', p.discount, 'payment_fee', p.payment_fee, 'memo', p.memo, 'created_at', p.created_at, 'updated_at', p.updated_at, 'shop_order_id', p.shop_order_id, 'shop_order_name', p.shop_order_name, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'order_id', c.order_id, 'product_id', c.product_id, 'variant', c.variant, 'quantity', c.quantity, 'unit_price', c.unit_price, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM order_items c WHERE c.order_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM orders p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_orders_update;
CREATE TRIGGER trg_orders_update
AFTER UPDATE ON orders
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'orders', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'order_number', p.order_number, 'order_date', p.order_date, 'status', p.status, 'channel', p.channel, 'payment_method', p.payment_method, 'customer_name', p.customer_name, 'shipping_income', p.shipping_income, 'discount', p.discount, 'payment_fee', p.payment_fee, 'memo', p.memo, 'created_at', p.created_at, 'updated_at', p.updated_at, 'shop_order_id', p.shop_order_id, 'shop_order_name', p.shop_order_name, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'order_id', c.order_id, 'product_id', c.product_id, 'variant', c.variant, 'quantity', c.quantity, 'unit_price', c.unit_price, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM order_items c WHERE c.order_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM orders p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_order_items_upsert;
CREATE TRIGGER trg_order_items_upsert
AFTER INSERT ON order_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'order_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'order_id', NEW.order_id, 'product_id', NEW.product_id, 'variant', NEW.variant, 'quantity', NEW.quantity, 'unit_price', NEW.unit_price, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'orders' AND entity_id = CAST(NEW.order_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'orders' AND entity_id = CAST(NEW.order_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'orders', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'order_number', p.order_number, 'order_date', p.order_date, 'status', p.status, 'channel', p.channel, 'payment_method', p.payment_method, 'customer_name', p.customer_name, 'shipping_income', p.shipping_income, 'discount', p.discount, 'payment_fee', p.payment_fee, 'memo', p.memo, 'created_at', p.created_at, 'updated_at', p.updated_at, 'shop_order_id', p.shop_order_id, 'shop_order_name', p.shop_order_name, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'order_id', c.order_id, 'product_id', c.product_id, 'variant', c.variant, 'quantity', c.quantity, 'unit_price', c.unit_price, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM order_items c WHERE c.order_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM orders p WHERE p.id = NEW.order_id;
END;

DROP TRIGGER IF EXISTS trg_order_items_update;
CREATE TRIGGER trg_order_items_update
AFTER UPDATE ON order_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'order_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'order_id', NEW.order_id, 'product_id', NEW.product_id, 'variant', NEW.variant, 'quantity', NEW.quantity, 'unit_price', NEW.unit_price, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'orders' AND entity_id = CAST(NEW.order_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'orders' AND entity_id = CAST(NEW.order_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'orders', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'order_number', p.order_number, 'order_date', p.order_date, 'status', p.status, 'channel', p.channel, 'payment_method', p.payment_method, 'customer_name', p.customer_name, 'shipping_income', p.shipping_income, 'discount', p.discount, 'payment_fee', p.payment_fee, 'memo', p.memo, 'created_at', p.created_at, 'updated_at', p.updated_at, 'shop_order_id', p.shop_order_id, 'shop_order_name', p.shop_order_name, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'order_id', c.order_id, 'product_id', c.product_id, 'variant', c.variant, 'quantity', c.quantity, 'unit_price', c.unit_price, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM order_items c WHERE c.order_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM orders p WHERE p.id = NEW.order_id;
END;

DROP TRIGGER IF EXISTS trg_order_items_delete;
CREATE TRIGGER trg_order_items_delete
AFTER DELETE ON order_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'order_items', CAST(OLD.id AS TEXT), 'delete',
    json_object('via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'orders' AND entity_id = CAST(OLD.order_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'orders' AND entity_id = CAST(OLD.order_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'orders', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'order_number', p.order_number, 'order_date', p.order_date, 'status', p.status, 'channel', p.channel, 'payment_method', p.payment_method, 'customer_name', p.customer_name, 'shipping_income', p.shipping_income, 'discount', p.discount, 'payment_fee', p.payment_fee, 'memo', p.memo, 'created_at', p.created_at, 'updated_at', p.updated_at, 'shop_order_id', p.shop_order_id, 'shop_order_name', p.shop_order_name, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'order_id', c.order_id, 'product_id', c.product_id, 'variant', c.variant, 'quantity', c.quantity, 'unit_price', c.unit_price, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM order_items c WHERE c.order_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM orders p WHERE p.id = OLD.order_id;
END;

DROP TRIGGER IF EXISTS trg_products_upsert;
CREATE TRIGGER trg_products_upsert
AFTER INSERT ON products
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'products', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'sku', p.sku, 'name', p.name, 'category', p.category, 'variation', p.variation, 'size', p.size, 'color', p.color, 'price', p.price, 'image_path', p.image_path, 'memo', p.memo, 'sale_start_date', p.sale_start_date, 'sale_end_date', p.sale_end_date, 'is_active', p.is_active, 'archived_at', p.archived_at, 'cost_method', p.cost_method, 'break_even_initial_cost', p.break_even_initial_cost, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'product_id', c.product_id, 'label', c.label, 'unit_amount', c.unit_amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM product_cost_items c WHERE c.product_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM products p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_products_update;
CREATE TRIGGER trg_products_update
AFTER UPDATE ON products
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'products', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'sku', p.sku, 'name', p.name, 'category', p.category, 'variation', p.variation, 'size', p.size, 'color', p.color, 'price', p.price, 'image_path', p.image_path, 'memo', p.memo, 'sale_start_date', p.sale_start_date, 'sale_end_date', p.sale_end_date, 'is_active', p.is_active, 'archived_at', p.archived_at, 'cost_method', p.cost_method, 'break_even_initial_cost', p.break_even_initial_cost, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'product_id', c.product_id, 'label', c.label, 'unit_amount', c.unit_amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM product_cost_items c WHERE c.product_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM products p WHERE p.id = NEW.id;
END;

DROP TRIGGER IF EXISTS trg_product_cost_items_upsert;
CREATE TRIGGER trg_product_cost_items_upsert
AFTER INSERT ON product_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'product_cost_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'label', NEW.label, 'unit_amount', NEW.unit_amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'products' AND entity_id = CAST(NEW.product_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'products' AND entity_id = CAST(NEW.product_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'products', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'sku', p.sku, 'name', p.name, 'category', p.category, 'variation', p.variation, 'size', p.size, 'color', p.color, 'price', p.price, 'image_path', p.image_path, 'memo', p.memo, 'sale_start_date', p.sale_start_date, 'sale_end_date', p.sale_end_date, 'is_active', p.is_active, 'archived_at', p.archived_at, 'cost_method', p.cost_method, 'break_even_initial_cost', p.break_even_initial_cost, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'product_id', c.product_id, 'label', c.label, 'unit_amount', c.unit_amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM product_cost_items c WHERE c.product_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM products p WHERE p.id = NEW.product_id;
END;

DROP TRIGGER IF EXISTS trg_product_cost_items_update;
CREATE TRIGGER trg_product_cost_items_update
AFTER UPDATE ON product_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'product_cost_items', CAST(NEW.id AS TEXT), 'upsert',
    json_object('id', NEW.id, 'product_id', NEW.product_id, 'label', NEW.label, 'unit_amount', NEW.unit_amount, 'sort_order', NEW.sort_order, 'created_at', NEW.created_at, 'updated_at', NEW.updated_at, 'via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'products' AND entity_id = CAST(NEW.product_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'products' AND entity_id = CAST(NEW.product_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'products', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'sku', p.sku, 'name', p.name, 'category', p.category, 'variation', p.variation, 'size', p.size, 'color', p.color, 'price', p.price, 'image_path', p.image_path, 'memo', p.memo, 'sale_start_date', p.sale_start_date, 'sale_end_date', p.sale_end_date, 'is_active', p.is_active, 'archived_at', p.archived_at, 'cost_method', p.cost_method, 'break_even_initial_cost', p.break_even_initial_cost, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'product_id', c.product_id, 'label', c.label, 'unit_amount', c.unit_amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM product_cost_items c WHERE c.product_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM products p WHERE p.id = NEW.product_id;
END;

DROP TRIGGER IF EXISTS trg_product_cost_items_delete;
CREATE TRIGGER trg_product_cost_items_delete
AFTER DELETE ON product_cost_items
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  VALUES (lower(hex(randomblob(16))), 'product_cost_items', CAST(OLD.id AS TEXT), 'delete',
    json_object('via_parent', 1),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), ''));
  -- 親の未送信の変更は最初の一つ（親を参照する行より先に届く位置）と最新の一つだけ残す。
  DELETE FROM sync_outbox
  WHERE entity_table = 'products' AND entity_id = CAST(OLD.product_id AS TEXT) AND op = 'upsert'
    AND id > (SELECT min(id) FROM sync_outbox
              WHERE entity_table = 'products' AND entity_id = CAST(OLD.product_id AS TEXT));
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'products', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'sku', p.sku, 'name', p.name, 'category', p.category, 'variation', p.variation, 'size', p.size, 'color', p.color, 'price', p.price, 'image_path', p.image_path, 'memo', p.memo, 'sale_start_date', p.sale_start_date, 'sale_end_date', p.sale_end_date, 'is_active', p.is_active, 'archived_at', p.archived_at, 'cost_method', p.cost_method, 'break_even_initial_cost', p.break_even_initial_cost, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'product_id', c.product_id, 'label', c.label, 'unit_amount', c.unit_amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM product_cost_items c WHERE c.product_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM products p WHERE p.id = OLD.product_id;
END;

DROP TRIGGER IF EXISTS trg_production_batches_upsert;
CREATE TRIGGER trg_production_batches_upsert
AFTER INSERT ON production_batches
WHEN COALESCE((SELECT value FROM sync_meta WHERE key = 'apply_gate'), '0') = '0'
BEGIN
  INSERT INTO sync_outbox (change_uuid, entity_table, entity_id, op, payload, changed_at, device_uuid)
  SELECT lower(hex(randomblob(16))), 'production_batches', CAST(p.id AS TEXT), 'upsert',
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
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
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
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
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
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
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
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
    json_object('id', p.id, 'product_id', p.product_id, 'batch_name', p.batch_name, 'quantity', p.quantity, 'note', p.note, 'created_at', p.created_at, 'updated_at', p.updated_at, 'lines', json((SELECT json_group_array(json(j)) FROM (SELECT json_object('id', c.id, 'batch_id', c.batch_id, 'label', c.label, 'amount', c.amount, 'sort_order', c.sort_order, 'created_at', c.created_at, 'updated_at', c.updated_at) AS j FROM batch_cost_items c WHERE c.batch_id = p.id ORDER BY c.id)))),
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), COALESCE((SELECT value FROM sync_meta WHERE key = 'device_uuid'), '')
  FROM production_batches p WHERE p.id = OLD.batch_id;
END;
