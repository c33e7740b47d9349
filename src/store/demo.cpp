/*
 * Builds the demo shop database and lists it among the saved connections. ensure_demo_db decides
 * from the file's user_version whether to keep it or to delete and rebuild it, and a rebuild
 * passes the new file to seed_demo_db, which runs the kSeed statements in one transaction. The
 * last of those statements sets user_version, so the version check and the seed depend on each
 * other. register_demo_connection works on a different database, the store, and finds its entry by
 * name through find_demo_connection. It does not create or check the file whose path it stores, so
 * ensure_demo_db has to be called separately.
 */
#include "store/demo.hpp"

#include "store/connections.hpp"
#include "store/rows.hpp"
#include "util/error.hpp"

#include <fmt/format.h>

#include <system_error>

namespace korvanta::store {

namespace {

// Every time is an offset from the moment of seeding; only birth dates are fixed, so two seedings
// give the same rows with shifted times.
const std::vector<std::string> kSeed = {
    // ---- tables ----
    R"(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    role TEXT NOT NULL DEFAULT 'customer' CHECK (role IN ('admin', 'moderator', 'customer', 'guest')),
    phone TEXT,
    birth_date TEXT,
    bio TEXT,
    preferences json,
    balance REAL NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    last_login_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    parent_id INTEGER REFERENCES categories(id),
    slug TEXT NOT NULL UNIQUE,
    sort_order INTEGER NOT NULL DEFAULT 0,
    description TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sku TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    description TEXT,
    price REAL NOT NULL CHECK (price >= 0),
    category_id INTEGER REFERENCES categories(id),
    stock INTEGER NOT NULL DEFAULT 0 CHECK (stock >= 0),
    rating REAL CHECK (rating IS NULL OR (rating >= 0 AND rating <= 5)),
    discontinued INTEGER NOT NULL DEFAULT 0,
    attributes json,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS addresses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    label TEXT NOT NULL DEFAULT 'Home',
    street TEXT NOT NULL,
    city TEXT NOT NULL,
    state TEXT,
    zip TEXT,
    country TEXT NOT NULL DEFAULT 'USA',
    is_primary INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    shipping_address_id INTEGER REFERENCES addresses(id),
    total REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending'
        CHECK (status IN ('pending', 'processing', 'shipped', 'delivered', 'completed', 'cancelled', 'refunded')),
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    shipped_at TEXT
))",
    R"(CREATE TABLE IF NOT EXISTS order_items (
    order_id INTEGER NOT NULL REFERENCES orders(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    quantity INTEGER NOT NULL DEFAULT 1 CHECK (quantity > 0),
    unit_price REAL NOT NULL,
    PRIMARY KEY (order_id, product_id)
))",
    R"(CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER REFERENCES users(id),
    action TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id INTEGER,
    severity TEXT NOT NULL DEFAULT 'info' CHECK (severity IN ('info', 'warning', 'error', 'critical')),
    details json,
    duration_ms INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    mime_type TEXT NOT NULL,
    content BLOB,
    size_bytes INTEGER NOT NULL,
    uploaded_by INTEGER REFERENCES users(id),
    uploaded_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS page_views (
    url TEXT NOT NULL,
    session_id TEXT NOT NULL,
    user_agent TEXT,
    viewed_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
    R"(CREATE TABLE IF NOT EXISTS marketing_campaigns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    budget REAL,
    starts_at TEXT,
    ends_at TEXT,
    status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'active', 'paused', 'completed', 'cancelled'))
))",
    // ---- view and indexes ----
    R"(CREATE VIEW IF NOT EXISTS order_summary AS
SELECT o.id AS order_id,
       u.name AS customer_name,
       COUNT(oi.product_id) AS item_count,
       o.total AS order_total,
       o.status AS status,
       o.created_at AS created_at
FROM orders o
JOIN users u ON u.id = o.user_id
LEFT JOIN order_items oi ON oi.order_id = o.id
GROUP BY o.id)",
    "CREATE INDEX IF NOT EXISTS idx_orders_user_id ON orders(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_orders_status ON orders(status)",
    "CREATE INDEX IF NOT EXISTS idx_order_items_product_id ON order_items(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_audit_log_created_at ON audit_log(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_page_views_viewed_at ON page_views(viewed_at)",
    // ---- fixed rows ----
    R"(INSERT OR IGNORE INTO categories (id, name, parent_id, slug, sort_order, description, created_at) VALUES
(1, 'Electronics', NULL, 'electronics', 1, 'Gadgets, peripherals and everything with a plug.', datetime('now', '-500 days')),
(2, 'Office', NULL, 'office', 2, 'Desks, chairs, paper and the tools of a tidy workspace.', datetime('now', '-500 days')),
(3, 'Home & Kitchen', NULL, 'home-kitchen', 3, 'Lamps, mugs and small comforts for the home.', datetime('now', '-480 days')),
(4, 'Outdoor', NULL, 'outdoor', 4, 'Bags and gear for commuting and weekends away.', datetime('now', '-450 days')),
(5, 'Keyboards', 1, 'keyboards', 1, 'Mechanical and low-profile keyboards, keycaps and switches.', datetime('now', '-420 days')),
(6, 'Audio', 1, 'audio', 2, 'Headphones, speakers and microphones.', datetime('now', '-400 days')))",
    R"(INSERT OR IGNORE INTO users (id, name, email, role, phone, birth_date, bio, preferences, balance, is_active, last_login_at, created_at, updated_at) VALUES
(1, 'Olivia Bennett', 'olivia.bennett@example.com', 'admin', '+1-415-555-0101', '1985-03-14', 'Runs the shop and answers the hard support tickets.', '{"theme":"dark","locale":"en-US","timezone":"America/Los_Angeles","notifications":{"email":true,"sms":false,"push":true}}', 0, 1, datetime('now', '-12 minutes'), datetime('now', '-540 days'), datetime('now', '-2 days')),
(2, 'Marcus Chen', 'marcus.chen@example.com', 'admin', '+1-206-555-0142', '1990-07-02', 'Keeps the catalogue and the warehouse in step.', '{"theme":"light","locale":"en-US","timezone":"America/Los_Angeles","notifications":{"email":true,"sms":true,"push":false}}', 0, 1, datetime('now', '-3 hours'), datetime('now', '-530 days'), datetime('now', '-5 days')),
(3, 'Priya Raman', 'priya.raman@example.com', 'moderator', '+1-512-555-0187', '1993-11-21', 'Moderates product reviews and the community forum.', '{"theme":"system","locale":"en-GB","timezone":"Europe/London","notifications":{"email":true,"sms":false,"push":true}}', 120.5, 1, datetime('now', '-45 minutes'), datetime('now', '-480 days'), datetime('now', '-1 days')),
(4, 'Jonas Weber', 'jonas.weber@example.de', 'moderator', '+49-30-5550-1234', '1988-05-09', 'Looks after the German-speaking customers.', '{"theme":"dark","locale":"de-DE","timezone":"Europe/Berlin","notifications":{"email":false,"sms":false,"push":true}}', 64.2, 1, datetime('now', '-1 days'), datetime('now', '-470 days'), datetime('now', '-8 days')),
(5, 'Amelia Clarke', 'amelia.clarke@example.com', 'customer', '+1-617-555-0113', '1979-01-30', 'Collects mechanical keyboards. Has opinions about switches and will share them, at length, with anyone who asks: linear for typing, tactile for coding, and clicky only for people who work alone. Reviews every board she buys and sends photos of her desk setup to support.', '{"theme":"dark","locale":"en-US","timezone":"America/New_York","notifications":{"email":true,"sms":false,"push":false}}', 1520.75, 1, datetime('now', '-2 hours'), datetime('now', '-420 days'), datetime('now', '-3 days')),
(6, 'Diego Alvarez', 'diego.alvarez@example.mx', 'customer', '+52-55-5550-2211', '1995-09-17', 'Orders for a small design studio.', '{"theme":"light","locale":"es-MX","timezone":"America/Mexico_City","notifications":{"email":true,"sms":true,"push":true}}', 310, 1, datetime('now', '-6 hours'), datetime('now', '-400 days'), datetime('now', '-12 days')),
(7, 'Hannah Okafor', 'hannah.okafor@example.com', 'customer', '+1-312-555-0175', '1991-04-05', 'Remote worker, buys a new chair every few years.', '{"theme":"system","locale":"en-US","timezone":"America/Chicago","notifications":{"email":true,"sms":false,"push":true}}', 45.99, 1, datetime('now', '-20 minutes'), datetime('now', '-380 days'), datetime('now', '-6 days')),
(8, 'Lukas Novak', 'lukas.novak@example.cz', 'customer', '+420-555-013-377', '1987-12-12', 'Audio engineer; returns anything that hums.', '{"theme":"dark","locale":"cs-CZ","timezone":"Europe/Prague","notifications":{"email":false,"sms":false,"push":false}}', 980, 1, datetime('now', '-4 days'), datetime('now', '-360 days'), datetime('now', '-20 days')),
(9, 'Sofia Rossi', 'sofia.rossi@example.it', 'customer', '+39-02-5550-8899', '1998-06-25', 'Student; buys cables in bulk.', '{"theme":"light","locale":"it-IT","timezone":"Europe/Rome","notifications":{"email":true,"sms":false,"push":true}}', 12.4, 1, datetime('now', '-9 hours'), datetime('now', '-330 days'), datetime('now', '-9 days')),
(10, 'Ethan Brooks', 'ethan.brooks@example.com', 'customer', '+1-303-555-0168', '1983-02-18', 'Outdoor guide, hard on backpacks.', '{"theme":"system","locale":"en-US","timezone":"America/Denver","notifications":{"email":true,"sms":true,"push":false}}', 275.3, 1, datetime('now', '-2 days'), datetime('now', '-300 days'), datetime('now', '-15 days')),
(11, 'Mei Tanaka', 'mei.tanaka@example.jp', 'customer', '+81-3-5550-4412', '1992-08-08', 'Moved away; account kept for order history.', '{"theme":"dark","locale":"ja-JP","timezone":"Asia/Tokyo","notifications":{"email":false,"sms":false,"push":false}}', 0, 0, datetime('now', '-21 days'), datetime('now', '-290 days'), datetime('now', '-21 days')),
(12, 'Noah Fischer', 'noah.fischer@example.com', 'customer', '+1-503-555-0124', '1975-10-03', 'Buys gifts for the whole family every December.', '{"theme":"light","locale":"en-US","timezone":"America/Los_Angeles","notifications":{"email":true,"sms":false,"push":false}}', 2890.1, 1, datetime('now', '-30 minutes'), datetime('now', '-260 days'), datetime('now', '-4 days')),
(13, 'Chloe Martin', 'chloe.martin@example.fr', 'customer', '+33-1-5550-6677', '1996-03-29', 'Freelance illustrator.', '{"theme":"dark","locale":"fr-FR","timezone":"Europe/Paris","notifications":{"email":true,"sms":false,"push":true}}', 150, 1, datetime('now', '-5 hours'), datetime('now', '-240 days'), datetime('now', '-7 days')),
(14, 'Samuel Adeyemi', 'samuel.adeyemi@example.com', 'customer', NULL, '1989-07-14', 'Prefers e-mail to phone calls.', '{"theme":"system","locale":"en-US","timezone":"America/New_York","notifications":{"email":true,"sms":false,"push":false}}', 67.8, 1, datetime('now', '-3 days'), datetime('now', '-210 days'), datetime('now', '-11 days')),
(15, 'Isabella Moreau', 'isabella.moreau@example.ca', 'customer', '+1-514-555-0190', '1994-01-11', 'Runs a small café and buys mugs by the dozen.', '{"theme":"light","locale":"fr-CA","timezone":"America/Toronto","notifications":{"email":true,"sms":true,"push":true}}', 430.25, 1, datetime('now', '-7 hours'), datetime('now', '-180 days'), datetime('now', '-2 days')),
(16, 'Oliver Hughes', 'oliver.hughes@example.co.uk', 'customer', '+44-20-5550-3141', '1981-05-27', 'Writes long product reviews.', '{"theme":"dark","locale":"en-GB","timezone":"Europe/London","notifications":{"email":true,"sms":false,"push":false}}', 89.99, 1, datetime('now', '-1 days'), datetime('now', '-150 days'), datetime('now', '-10 days')),
(17, 'Aisha Khan', 'aisha.khan@example.com', 'customer', '+1-713-555-0155', '1997-09-09', 'Account paused at her own request.', '{"theme":"system","locale":"en-US","timezone":"America/Chicago","notifications":{"email":false,"sms":false,"push":false}}', 0, 0, datetime('now', '-28 days'), datetime('now', '-120 days'), datetime('now', '-28 days')),
(18, 'Felix Berg', 'felix.berg@example.se', 'customer', '+46-8-5550-7788', '1986-11-02', 'Buys one good thing a year.', '{"theme":"dark","locale":"sv-SE","timezone":"Europe/Stockholm","notifications":{"email":true,"sms":false,"push":true}}', 640, 1, datetime('now', '-8 days'), datetime('now', '-90 days'), datetime('now', '-8 days')),
(19, 'Grace Liu', 'grace.liu@example.com', 'customer', '+1-646-555-0109', '1999-02-14', 'New customer, first order on the way.', '{"theme":"light","locale":"en-US","timezone":"America/New_York","notifications":{"email":true,"sms":true,"push":true}}', 25, 1, datetime('now', '-50 minutes'), datetime('now', '-30 days'), datetime('now', '-1 days')),
(20, 'Guest Shopper', 'guest@example.com', 'guest', '+1-000-555-0000', '2000-01-01', 'Shared account for guest checkouts.', NULL, 0, 1, datetime('now', '-14 days'), datetime('now', '-14 days'), datetime('now', '-14 days')))",
    R"(INSERT OR IGNORE INTO products (id, sku, name, description, price, category_id, stock, rating, discontinued, attributes, created_at, updated_at) VALUES
(1, 'KV-KBD-101', 'Tenkeyless Mechanical Keyboard', 'Hot-swappable switches, PBT keycaps, USB-C.', 129.99, 5, 85, 4.7, 0, '{"layout":"TKL","switch":"linear","backlight":"RGB","connection":["usb-c"]}', datetime('now', '-400 days'), datetime('now', '-20 days')),
(2, 'KV-KBD-102', 'Low-Profile Wireless Keyboard', 'Slim aluminium case, three Bluetooth profiles.', 99.5, 5, 140, 4.4, 0, '{"layout":"full","switch":"low-profile","battery_hours":200,"connection":["bluetooth","usb-c"]}', datetime('now', '-390 days'), datetime('now', '-35 days')),
(3, 'KV-KBD-103', 'Split Ergonomic Keyboard', 'Tented halves with thumb clusters.', 249, 5, 22, 4.8, 0, '{"layout":"split","switch":"tactile","tenting":true}', datetime('now', '-380 days'), datetime('now', '-12 days')),
(4, 'KV-KEY-201', 'Keycap Set Midnight', '140 doubleshot keys for ANSI and ISO.', 59.99, 5, 300, 4.5, 0, '{"profile":"cherry","material":"PBT","keys":140}', datetime('now', '-370 days'), datetime('now', '-60 days')),
(5, 'KV-MSE-301', 'Wireless Vertical Mouse', 'Ergonomic grip, silent buttons.', 49.99, 1, 210, 4.3, 0, '{"dpi":[800,1600,2400],"buttons":6,"connection":["bluetooth","receiver"]}', datetime('now', '-360 days'), datetime('now', '-25 days')),
(6, 'KV-MSE-302', 'Precision Gaming Mouse', 'Lightweight shell, optical sensor.', 79, 1, 95, 4.6, 0, '{"dpi":[400,26000],"weight_g":61,"buttons":5}', datetime('now', '-350 days'), datetime('now', '-18 days')),
(7, 'KV-AUD-401', 'Studio Headphones', 'Closed-back, detachable cable.', 199.99, 6, 60, 4.7, 0, '{"impedance_ohm":38,"closed_back":true,"cable_m":3}', datetime('now', '-340 days'), datetime('now', '-40 days')),
(8, 'KV-AUD-402', 'Noise-Cancelling Earbuds', 'Active noise cancelling, wireless charging case.', 149, 6, 175, 4.2, 0, '{"anc":true,"battery_hours":8,"case_charges":3}', datetime('now', '-330 days'), datetime('now', '-14 days')),
(9, 'KV-AUD-403', 'USB Condenser Microphone', 'Cardioid pattern with a desk stand.', 89.95, 6, 48, 4.1, 0, '{"pattern":"cardioid","sample_rate_khz":96,"mute_button":true}', datetime('now', '-320 days'), datetime('now', '-50 days')),
(10, 'KV-AUD-404', 'Bookshelf Speakers', 'Pair of powered speakers with Bluetooth.', 329, 6, 0, 4.5, 0, '{"watts":60,"inputs":["rca","optical","bluetooth"]}', datetime('now', '-310 days'), datetime('now', '-5 days')),
(11, 'KV-MON-501', '27-inch 4K Monitor', 'IPS panel, USB-C with 90 W charging.', 649.99, 1, 18, 4.6, 0, '{"size_in":27,"resolution":"3840x2160","panel":"IPS","usb_c_watts":90}', datetime('now', '-300 days'), datetime('now', '-9 days')),
(12, 'KV-MON-502', 'Monitor Arm', 'Gas-spring arm for screens up to 32 inches.', 119, 2, 66, 4.4, 0, '{"max_kg":9,"vesa":["75x75","100x100"]}', datetime('now', '-290 days'), datetime('now', '-45 days')),
(13, 'KV-DSK-601', 'Standing Desk Frame', 'Dual motor, four height presets.', 429, 2, 12, 4.5, 0, '{"motors":2,"min_cm":62,"max_cm":127,"presets":4}', datetime('now', '-280 days'), datetime('now', '-30 days')),
(14, 'KV-DSK-602', 'Desk Mat XL', 'Felt mat, 90 by 40 cm.', 24.99, 2, 480, 4.0, 0, '{"material":"felt","width_cm":90,"depth_cm":40,"colours":["grey","navy"]}', datetime('now', '-270 days'), datetime('now', '-70 days')),
(15, 'KV-CHR-701', 'Ergonomic Office Chair', 'Mesh back, adjustable lumbar support.', 389, 2, 25, 4.3, 0, '{"mesh":true,"armrests":"4D","max_kg":135}', datetime('now', '-260 days'), datetime('now', '-22 days')),
(16, 'KV-NTB-801', 'Dotted Notebook A5', 'Lay-flat binding, 160 pages.', 16.99, 2, 350, 4.6, 0, '{"pages":160,"ruling":"dot","size":"A5"}', datetime('now', '-250 days'), datetime('now', '-80 days')),
(17, 'KV-PEN-802', 'Fountain Pen Set', 'Steel nib with three converters.', 42, 2, 90, 4.2, 1, '{"nib":"F","converters":3}', datetime('now', '-240 days'), datetime('now', '-90 days')),
(18, 'KV-LMP-901', 'LED Desk Lamp', 'Dimmable, warm to cool light.', 54.5, 3, 130, 4.4, 0, '{"lumens":600,"colour_temp_k":[2700,6500],"usb_port":true}', datetime('now', '-230 days'), datetime('now', '-16 days')),
(19, 'KV-MUG-902', 'Insulated Coffee Mug', 'Keeps coffee hot for three hours.', 27.99, 3, 260, 4.7, 0, '{"volume_ml":350,"dishwasher_safe":false,"colours":["black","sand","sage"]}', datetime('now', '-220 days'), datetime('now', '-33 days')),
(20, 'KV-KET-903', 'Gooseneck Kettle', 'Temperature control in one-degree steps.', 89, 3, 40, 4.5, 0, '{"volume_l":0.9,"min_c":40,"max_c":100}', datetime('now', '-210 days'), datetime('now', '-27 days')),
(21, 'KV-BAG-111', 'Laptop Backpack 25L', 'Water-resistant, padded laptop sleeve.', 119.99, 4, 75, 4.6, 0, '{"volume_l":25,"laptop_in":16,"water_resistant":true}', datetime('now', '-200 days'), datetime('now', '-11 days')),
(22, 'KV-BAG-112', 'Sling Bag', 'Compact bag for a tablet and keys.', 39.99, 4, 150, 4.1, 0, '{"volume_l":6,"colours":["black","olive"]}', datetime('now', '-190 days'), datetime('now', '-48 days')),
(23, 'KV-CBL-121', 'Braided USB-C Cable 2 m', '100 W charging and 10 Gbit/s data.', 19.99, 1, 420, 4.3, 0, '{"length_m":2,"watts":100,"gbps":10}', datetime('now', '-180 days'), datetime('now', '-19 days')),
(24, 'KV-HUB-122', 'USB-C Docking Hub', 'HDMI, Ethernet, SD card and three USB ports.', 69.99, 1, 110, 4.0, 0, '{"ports":["hdmi","ethernet","sd","usb-a","usb-a","usb-c"],"pass_through_watts":85}', datetime('now', '-170 days'), datetime('now', '-13 days')))",
    R"(INSERT OR IGNORE INTO addresses (id, user_id, label, street, city, state, zip, country, is_primary, created_at) VALUES
(1, 1, 'Home', '742 Evergreen Terrace', 'San Francisco', 'CA', '94110', 'USA', 1, datetime('now', '-540 days')),
(2, 1, 'Work', '500 Market Street, Floor 12', 'San Francisco', 'CA', '94105', 'USA', 0, datetime('now', '-400 days')),
(3, 1, 'Warehouse', '88 Industrial Way, Unit 4', 'Oakland', 'CA', '94607', 'USA', 0, datetime('now', '-300 days')),
(4, 2, 'Home', '1200 Pine Street', 'Seattle', 'WA', '98101', 'USA', 1, datetime('now', '-530 days')),
(5, 2, 'Office', '401 Elliott Avenue West', 'Seattle', 'WA', '98119', 'USA', 0, datetime('now', '-200 days')),
(6, 3, 'Home', '2100 South Congress Avenue', 'Austin', 'TX', '78704', 'USA', 1, datetime('now', '-480 days')),
(7, 4, 'Home', 'Torstraße 115', 'Berlin', NULL, '10119', 'Germany', 1, datetime('now', '-470 days')),
(8, 5, 'Home', '15 Beacon Street', 'Boston', 'MA', '02108', 'USA', 1, datetime('now', '-420 days')),
(9, 6, 'Office', 'Avenida Álvaro Obregón 130', 'Ciudad de México', 'CDMX', '06700', 'Mexico', 1, datetime('now', '-400 days')),
(10, 7, 'Home', '233 South Wacker Drive, Apt 5B', 'Chicago', 'IL', '60606', 'USA', 1, datetime('now', '-380 days')),
(11, 8, 'Home', 'Vinohradská 48', 'Prague', NULL, '12000', 'Czech Republic', 1, datetime('now', '-360 days')),
(12, 9, 'Home', 'Via Torino 61', 'Milan', 'MI', '20123', 'Italy', 1, datetime('now', '-330 days')),
(13, 10, 'Home', '1600 Glenarm Place', 'Denver', 'CO', '80202', 'USA', 1, datetime('now', '-300 days')),
(14, 11, 'Home', '3-2-1 Nishi-Shinjuku', 'Tokyo', NULL, '160-0023', 'Japan', 1, datetime('now', '-290 days')),
(15, 12, 'Home', '1010 NW Flanders Street', 'Portland', 'OR', '97209', 'USA', 1, datetime('now', '-260 days')),
(16, 13, 'Home', '12 Rue de Rivoli', 'Paris', NULL, '75004', 'France', 1, datetime('now', '-240 days')),
(17, 14, 'Home', '350 Fifth Avenue', 'New York', 'NY', '10118', 'USA', 1, datetime('now', '-210 days')),
(18, 15, 'Work', '3610 Boulevard Saint-Laurent', 'Montreal', 'QC', 'H2X 2V4', 'Canada', 1, datetime('now', '-180 days')),
(19, 16, 'Home', '221B Baker Street', 'London', NULL, 'NW1 6XE', 'United Kingdom', 1, datetime('now', '-150 days')),
(20, 17, 'Home', '1500 Louisiana Street', 'Houston', 'TX', '77002', 'USA', 1, datetime('now', '-120 days')),
(21, 18, 'Home', 'Drottninggatan 53', 'Stockholm', NULL, '111 21', 'Sweden', 1, datetime('now', '-90 days')),
(22, 19, 'Home', '75 Ninth Avenue', 'New York', 'NY', '10011', 'USA', 0, datetime('now', '-30 days')),
(23, 20, 'Home', '1 Main Street', 'Springfield', 'IL', '62701', 'USA', 0, datetime('now', '-14 days')))",
    R"(INSERT OR IGNORE INTO files (id, name, mime_type, content, size_bytes, uploaded_by, uploaded_at) VALUES
(1, 'logo.png', 'image/png', X'89504E470D0A1A0A0000000D4948445200000040000000400806000000', 4096, 1, datetime('now', '-300 days')),
(2, 'product-photos.zip', 'application/zip', X'504B030414000000080000002100', 28934, 2, datetime('now', '-120 days')),
(3, 'invoice-2024-001.pdf', 'application/pdf', X'255044462D312E370A25E2E3CFD30A', 18432, 1, datetime('now', '-90 days')),
(4, 'return-policy.pdf', 'application/pdf', X'255044462D312E340A25C7EC8FA20A', 9216, 3, datetime('now', '-60 days')),
(5, 'banner.jpg', 'image/jpeg', X'FFD8FFE000104A46494600010100000100010000', 22528, 2, datetime('now', '-45 days')),
(6, 'customers.csv', 'text/csv', CAST('id,name,email' || char(10) || '1,Olivia Bennett,olivia.bennett@example.com' || char(10) AS BLOB), 6144, 1, datetime('now', '-30 days')),
(7, 'schema.sql', 'application/sql', CAST('-- Shop schema' || char(10) || 'CREATE TABLE users (' || char(10) AS BLOB), 5120, 4, datetime('now', '-10 days')),
(8, 'favicon.ico', 'image/x-icon', X'0000010001001010000001002000680400001600', 5430, 1, datetime('now', '-2 days')))",
    R"(INSERT OR IGNORE INTO app_settings (key, value, updated_at) VALUES
('site_name', 'Korvanta Demo Shop', datetime('now', '-200 days')),
('maintenance_mode', 'false', datetime('now', '-3 days')),
('max_cart_items', '25', datetime('now', '-100 days')),
('currency', 'USD', datetime('now', '-400 days')),
('default_shipping_country', 'USA', datetime('now', '-400 days')),
('support_email', 'support@demo-shop.example', datetime('now', '-150 days')))",
    // ---- generated rows ----
    R"(WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 50)
INSERT OR IGNORE INTO orders (id, user_id, status, notes, created_at, updated_at, shipped_at)
SELECT n,
       CASE WHEN n <= 35 THEN ((n - 1) % 18) + 1 WHEN n <= 45 THEN ((n - 1) % 12) + 1 ELSE ((n - 1) % 8) + 1 END,
       CASE n % 12 WHEN 0 THEN 'pending' WHEN 1 THEN 'processing' WHEN 2 THEN 'shipped' WHEN 3 THEN 'delivered'
                   WHEN 4 THEN 'completed' WHEN 5 THEN 'cancelled' WHEN 6 THEN 'refunded' WHEN 7 THEN 'shipped'
                   WHEN 8 THEN 'processing' WHEN 9 THEN 'completed' WHEN 10 THEN 'pending' ELSE 'delivered' END,
       CASE n % 8 WHEN 0 THEN 'Leave at the front door' WHEN 1 THEN 'Gift wrap, please'
                  WHEN 2 THEN 'Call before delivery' WHEN 3 THEN 'Deliver to reception'
                  WHEN 5 THEN 'Fragile: handle with care' WHEN 6 THEN 'No signature required' END,
       datetime('now', '-' || (60 - (n % 58)) || ' days'),
       datetime('now', '-' || (58 - (n % 56)) || ' days'),
       CASE WHEN n % 12 IN (2, 3, 4, 7, 11) THEN datetime('now', '-' || (55 - (n % 53)) || ' days') END
FROM seq)",
    R"(WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 105)
INSERT OR IGNORE INTO order_items (order_id, product_id, quantity, unit_price)
SELECT ((n - 1) % 50) + 1,
       ((n - 1) % 24) + 1,
       CASE n % 5 WHEN 0 THEN 3 WHEN 1 THEN 2 ELSE 1 END,
       (SELECT price FROM products WHERE id = ((n - 1) % 24) + 1)
FROM seq)",
    R"(WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 100)
INSERT INTO page_views (url, session_id, user_agent, viewed_at)
SELECT CASE n % 10 WHEN 0 THEN '/products' WHEN 1 THEN '/products/' || ((n % 24) + 1) WHEN 2 THEN '/cart'
                   WHEN 3 THEN '/checkout' WHEN 4 THEN '/orders' WHEN 5 THEN '/settings'
                   WHEN 6 THEN '/categories/electronics' WHEN 7 THEN '/categories/office'
                   WHEN 8 THEN '/search?q=keyboard' ELSE '/' END,
       'sess-' || printf('%03d', (n % 30) + 1),
       CASE n % 6
           WHEN 0 THEN 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15'
           WHEN 1 THEN 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36'
           WHEN 2 THEN 'Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0'
           WHEN 3 THEN 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1'
           WHEN 4 THEN 'Mozilla/5.0 (iPad; CPU OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1'
           ELSE 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0'
       END,
       datetime('now', '-' || (13 * n) || ' minutes')
FROM seq
WHERE NOT EXISTS (SELECT 1 FROM page_views))",
    R"(WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 500)
INSERT INTO audit_log (id, user_id, action, entity_type, entity_id, severity, details, duration_ms, created_at)
SELECT n,
       CASE WHEN n % 9 = 0 THEN NULL ELSE ((n - 1) % 18) + 1 END,
       CASE n % 8 WHEN 0 THEN 'login' WHEN 1 THEN 'page_view' WHEN 2 THEN 'update' WHEN 3 THEN 'create'
                  WHEN 4 THEN 'delete' WHEN 5 THEN 'export' WHEN 6 THEN 'refund' ELSE 'ship' END,
       CASE n % 5 WHEN 0 THEN 'order' WHEN 1 THEN 'product' WHEN 2 THEN 'user' WHEN 3 THEN 'address'
                  ELSE 'report' END,
       (n % 50) + 1,
       CASE n % 6 WHEN 0 THEN 'info' WHEN 1 THEN 'info' WHEN 2 THEN 'warning' WHEN 3 THEN 'error'
                  WHEN 4 THEN 'critical' ELSE 'warning' END,
       CASE WHEN n % 7 = 0 THEN NULL ELSE json_object(
           'page', CASE n % 4 WHEN 0 THEN '/' WHEN 1 THEN '/products' WHEN 2 THEN '/checkout' ELSE '/orders' END,
           'retries', n % 3,
           'row', n,
           'region', CASE n % 5 WHEN 0 THEN 'us-east' WHEN 1 THEN 'us-west' WHEN 2 THEN 'eu-central'
                                WHEN 3 THEN 'ap-south' ELSE 'sa-east' END) END,
       (37 * n) % 2500,
       datetime('now', '-' || (7 * n) || ' minutes')
FROM seq
WHERE NOT EXISTS (SELECT 1 FROM audit_log))",
    R"(UPDATE orders SET shipping_address_id = COALESCE(
    (SELECT a.id FROM addresses a WHERE a.user_id = orders.user_id AND a.is_primary = 1 ORDER BY a.id LIMIT 1),
    (SELECT MIN(a.id) FROM addresses a WHERE a.user_id = orders.user_id)))",
    R"(UPDATE orders SET total = COALESCE(
    (SELECT ROUND(SUM(oi.quantity * oi.unit_price), 2) FROM order_items oi WHERE oi.order_id = orders.id), 0))",
    // Last, so a half-seeded file never reads as current.
    "PRAGMA user_version = 3",
};

} // namespace

// The order of the statements matters. Tables come first, then the view and indexes, then rows
// with parents ahead of children: categories before products, users before addresses and orders,
// products before order_items, whose unit_price is looked up in products. A row moved ahead of its
// parent would fail where foreign keys are enforced, and an item inserted before its product would
// get a NULL price, which OR IGNORE drops silently. The two UPDATEs need addresses and order_items
// filled. kSeed is built during static initialisation, so code in another source file that runs
// before main may find it empty.
const std::vector<std::string> &demo_seed_statements() {
    // An example of the generated rows, traced for orders. seq counts n from 1 to 50 and n becomes
    // the id. The buyer comes from three ranges: order 19 gives (18 % 18) + 1 = user 1, order 40
    // gives (39 % 12) + 1 = user 4, order 46 gives (45 % 8) + 1 = user 6. No range goes past user
    // 18. n % 12 picks the status, and the remainders 2, 3, 4, 7 and 11 also get a shipped_at:
    // order 2 was created 60 - 2 = 58 days ago and shipped 55 - 2 = 53 days ago.
    return kSeed;
}

// Runs the whole seed as one transaction, so the database gets all of it or none. On a database
// that already holds the rows it adds none: tables, the view and indexes use IF NOT EXISTS, fixed
// rows, orders and order_items use OR IGNORE on their keys, and page_views, which has no key, is
// filled just when empty, as is audit_log. The two UPDATEs do run again, over all orders, and so
// overwrite edited totals and shipping addresses. Existing rows keep their old times.
void seed_demo_db(sqlite::Db &db) {
    // An SQLite error in any statement lands in the one handler below. The audit_log statement
    // calls json_object, for example, so an SQLite library built without its JSON functions fails
    // there, and the tables made before it are undone too.
    try {
        // db must have no transaction open. SQLite does not nest BEGIN: it would fail here, and
        // the ROLLBACK in the handler would then end the caller's transaction and lose its work.
        // One transaction also lets SQLite sync the file at the commit rather than after each
        // statement, which keeps the seeding quick.
        db.exec("BEGIN");
        // The run order also builds the order totals. Orders are inserted without a total, so it
        // starts at the default 0, and the UPDATE near the end sums the items. The 105 items go
        // round 50 orders and 24 products, so orders 1 to 5 get three items and the others two.
        // Order 1 gets items 1, 51 and 101, which are products 1, 3 and 5, each with n % 5 = 1 and
        // so quantity 2: 2 * 129.99 + 2 * 249 + 2 * 49.99 = 857.96.
        for (const auto &stmt : kSeed)
            db.exec(stmt);
        // user_version is part of the database file and follows the transaction, so the version 3
        // set by the last statement becomes visible together with the rows. A COMMIT that fails
        // goes to the handler like a failed statement.
        db.exec("COMMIT");
    } catch (const sqlite::Error &e) {
        // SQLite ends the transaction by itself after some errors, such as a full disk, and
        // ROLLBACK then fails because none is active. The same happens when BEGIN failed without
        // opening one. The inner catch drops that second error; if it left this handler, it would
        // take the place of the one that explains the failure.
        try {
            db.exec("ROLLBACK");
        } catch (const sqlite::Error &) {
        }
        // e is still the first error here. It is turned into Error with a prefix, so the caller
        // gets a text that names the step as well as the cause.
        throw Error(fmt::format("Failed to seed demo DB: {}", e.message()));
    }
}

// Leaves a seeded demo file at path, in one of three ways. No file: it is created and seeded. A
// file whose user_version is at least kDemoVersion: it stays as it is, edits included. A file with
// a lower version, or one whose version cannot be read: it is deleted and seeded anew, which
// discards changes made to it. kDemoVersion and the number in the last seed statement must move
// together: with 3 in the seed and 4 in the constant, each call would delete and rebuild the file.
void ensure_demo_db(const std::filesystem::path &path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // When the lookup itself fails, exists returns false and sets ec, so the block is skipped and
    // nothing is deleted. The open further down then tries the path and reports its own error.
    if (fs::exists(path, ec) && !ec) {
        // Empty means no version could be read, which is kept apart from 0, the value SQLite gives
        // a database where nobody set one. Both end in a rebuild as long as kDemoVersion is above
        // 0.
        std::optional<std::int64_t> version;
        {
            // A file that cannot even be opened is kept: it may be the user's, held by something else.
            sqlite::Db db = sqlite::Db::open(path.string());
            // The block around this ends the lifetime of the statement and then of the database
            // before the file is removed, because Windows, for one, may refuse to delete a file
            // that is still open. An open that throws leaves the function before this try, with
            // the file still in place.
            try {
                // SQLite reads the file header when a statement first needs it, not on opening, so
                // a file that is no database is usually found out here rather than by the open.
                auto st = db.prepare("PRAGMA user_version");
                // The order of the tests matters: a column has a type and a value just while the
                // statement stands on a row, so step comes first. Otherwise version stays empty.
                if (st.step() && st.column_type(0) == kSqlInteger) version = st.get_int(0);
            } catch (const sqlite::Error &) {
                // Not a database: rebuilt below.
            }
        }
        // The test is at least, not equal, so a file seeded by a build with a higher version is
        // kept rather than replaced by older content. With kDemoVersion at 3, for example, 3 and 4
        // return here, while 2, 0 and an empty version go on to the removal. version is checked
        // before it is dereferenced, since reading an empty optional is undefined.
        if (version && *version >= kDemoVersion) return;
        // The old file has to go, not just be seeded over: CREATE TABLE IF NOT EXISTS would keep
        // tables of an older layout, and OR IGNORE would keep their rows. A file that has vanished
        // meanwhile is no error, as remove then returns false and leaves ec clear.
        fs::remove(path, ec);
        // Going on after a failed removal would seed into the old file, so the function stops with
        // the system's text, which does not include the path.
        if (ec) throw Error(ec.message());
    }
    // Declared outside the try so that the connection outlives it; the handler below then covers
    // the open alone, and seeding errors keep the prefix that seed_demo_db gives them.
    sqlite::Db db;
    try {
        // At this point the file was absent, has been removed, or could not be looked up. Its
        // folder must exist already, because SQLite creates a database file but no directories.
        db = sqlite::Db::open(path.string());
    } catch (const sqlite::Error &e) {
        throw Error(fmt::format("Failed to create demo DB: {}", e.message()));
    }
    // If this throws, the file may remain, empty or without tables, because rolling back does not
    // delete it. That needs no cleanup: its user_version reads as 0, and the next ensure_demo_db
    // replaces it when kDemoVersion is above 0.
    seed_demo_db(db);
}

// Finds the entry by its exact name, since no stored column marks a connection as the demo.
// Renaming it in the store therefore makes it unknown here, and a user's own connection under that
// name counts as the demo. With several of that name the first in the listing wins, and ORDER BY
// name does not fix the order among equal names.
std::optional<std::string> find_demo_connection(Store &store) {
    // The listing loads the connections with their tags and leaves out rows that do not convert,
    // so a demo row that fails to convert is treated as absent. c refers into the temporary
    // vector, which the loop keeps alive; the id is returned as a copy.
    for (const auto &c : list_connections(store.db()))
        if (c.name == kDemoConnectionName) return c.id;
    return std::nullopt;
}

// Adds the demo to the saved connections unless one of that name is there. The lookup and the
// insert are separate steps without a transaction around them, so the caller must hold the store
// for the whole call; two callers at once could both find nothing and add it twice.
void register_demo_connection(Store &store, const std::filesystem::path &path) {
    // An existing entry is left alone, its host included: calling again with another path does not
    // move it.
    if (find_demo_connection(store)) return;
    // insert_connection does not validate, and this call skips the create_connection route that
    // would, so the values set here must be valid as written. Fields that are not set keep the
    // defaults of ConnectionInput.
    ConnectionInput in;
    in.name = kDemoConnectionName;
    in.db_type = "sqlite";
    // For an SQLite connection the file path goes in host; there is no server to name.
    in.host = path.string();
    in.environment = "development";
    in.use_keychain = true;
    // The returned record, with its new id, is dropped; find_demo_connection gives the id later.
    // The insert is atomic by itself, so an error leaves no half entry and passes to the caller,
    // and a later call can try again.
    insert_connection(store.db(), in);
}

} // namespace korvanta::store
