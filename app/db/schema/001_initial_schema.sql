-- KORVELA Finance 初期スキーマ
-- 金額はすべて円の整数（INTEGER）で保存する。小数や通貨はテーブルに持たない。
-- 他の通貨を扱う場合は settings で管理する。

CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS expense_categories (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL DEFAULT 'variable' CHECK (kind IN ('fixed', 'variable')),
  is_system INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id TEXT NOT NULL DEFAULT '',
  sku TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  variation TEXT NOT NULL DEFAULT '',
  size TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  price INTEGER NOT NULL DEFAULT 0,
  image_path TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  sale_start_date TEXT,
  sale_end_date TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  archived_at TEXT,
  cost_method TEXT NOT NULL DEFAULT 'per_unit' CHECK (cost_method IN ('per_unit', 'weighted', 'both')),
  break_even_initial_cost INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS product_cost_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  unit_amount INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS production_batches (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  batch_name TEXT NOT NULL,
  quantity INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS batch_cost_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER NOT NULL REFERENCES production_batches(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  amount INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_number TEXT NOT NULL UNIQUE,
  order_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'paid' CHECK (status IN ('pending', 'paid', 'refunded', 'cancelled')),
  channel TEXT NOT NULL DEFAULT 'Shopify',
  payment_method TEXT NOT NULL DEFAULT '',
  customer_name TEXT NOT NULL DEFAULT '',
  shipping_income INTEGER NOT NULL DEFAULT 0,
  discount INTEGER NOT NULL DEFAULT 0,
  payment_fee INTEGER NOT NULL DEFAULT 0,
  memo TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
  product_id INTEGER NOT NULL REFERENCES products(id),
  variant TEXT NOT NULL DEFAULT '',
  quantity INTEGER NOT NULL DEFAULT 1 CHECK (quantity > 0),
  unit_price INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS expenses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  expense_date TEXT NOT NULL,
  amount INTEGER NOT NULL DEFAULT 0,
  category_id INTEGER REFERENCES expense_categories(id) ON DELETE SET NULL,
  payee TEXT NOT NULL DEFAULT '',
  payment_method TEXT NOT NULL DEFAULT '',
  product_id INTEGER REFERENCES products(id) ON DELETE SET NULL,
  batch_id INTEGER REFERENCES production_batches(id) ON DELETE SET NULL,
  is_common INTEGER NOT NULL DEFAULT 0,
  allocation_method TEXT NOT NULL DEFAULT 'none' CHECK (allocation_method IN ('revenue', 'quantity', 'manual', 'none')),
  allocation_ratios TEXT NOT NULL DEFAULT '{}',
  receipt_path TEXT NOT NULL DEFAULT '',
  memo TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS inventory_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  product_id INTEGER NOT NULL REFERENCES products(id),
  entry_date TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('in', 'return', 'damage', 'sample', 'adjustment')),
  quantity INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  action TEXT NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS backups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'db',
  size INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_order_items_product ON order_items(product_id);
CREATE INDEX IF NOT EXISTS idx_orders_date ON orders(order_date);
CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses(expense_date);
CREATE INDEX IF NOT EXISTS idx_expenses_category ON expenses(category_id);
CREATE INDEX IF NOT EXISTS idx_inventory_product ON inventory_entries(product_id);
CREATE INDEX IF NOT EXISTS idx_batches_product ON production_batches(product_id);

CREATE VIEW IF NOT EXISTS sales AS
SELECT
  oi.id AS id,
  o.id AS order_id,
  o.order_date AS date,
  o.order_number AS order_number,
  oi.product_id AS product_id,
  oi.quantity AS quantity,
  oi.unit_price AS unit_price,
  oi.quantity * oi.unit_price AS line_subtotal,
  o.discount AS order_discount,
  o.shipping_income AS shipping_income,
  o.payment_fee AS payment_fee,
  o.channel AS channel,
  o.payment_method AS payment_method,
  o.customer_name AS customer_name,
  o.status AS status,
  o.memo AS memo
FROM order_items oi
JOIN orders o ON o.id = oi.order_id;

INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('商品仕入', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('製造', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('印刷', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('刺繍', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('タグ', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('梱包材', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('送料', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('広告', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('SNS', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('Shopify', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('ドメイン', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('サーバー', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('ソフトウェア', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('撮影', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('カメラ', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('機材', 'fixed', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('交通費', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('外注費', 'variable', 1);
INSERT OR IGNORE INTO expense_categories (name, kind, is_system) VALUES ('その他', 'variable', 1);
