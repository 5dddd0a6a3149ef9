#include "matrix/crypto/sqlite_crypto_store.hpp"

#include <utility>


namespace matrix::crypto {
namespace {

constexpr std::int64_t kSchemaVersion = 2;

// Each step moves the schema up by one version; new steps go at the end.
constexpr std::string_view kMigrations[] = {
    R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE account (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  pickle TEXT NOT NULL,
  state TEXT NOT NULL
);
CREATE TABLE olm_sessions (
  sender_key TEXT NOT NULL,
  session_id TEXT NOT NULL,
  pickle TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  last_used_ms INTEGER NOT NULL,
  PRIMARY KEY (sender_key, session_id)
);
CREATE TABLE inbound_group_sessions (
  room_id TEXT NOT NULL,
  sender_key TEXT NOT NULL,
  session_id TEXT NOT NULL,
  signing_key TEXT NOT NULL,
  pickle TEXT NOT NULL,
  forwarded INTEGER NOT NULL,
  forwarding_chain TEXT NOT NULL,
  PRIMARY KEY (room_id, sender_key, session_id)
);
CREATE TABLE outbound_group_sessions (
  room_id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL,
  pickle TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  message_count INTEGER NOT NULL,
  shared_with TEXT NOT NULL,
  settings TEXT NOT NULL
);
CREATE TABLE devices (
  user_id TEXT PRIMARY KEY NOT NULL,
  devices TEXT NOT NULL
);
CREATE TABLE tracked_users (
  user_id TEXT PRIMARY KEY NOT NULL,
  dirty INTEGER NOT NULL
);
CREATE TABLE message_indices (
  session_id TEXT NOT NULL,
  message_index INTEGER NOT NULL,
  event_id TEXT NOT NULL,
  origin_server_ts INTEGER NOT NULL,
  PRIMARY KEY (session_id, message_index)
);
)sql",
    // Users' cross-signing identities, one JSON record each.
    R"sql(
CREATE TABLE identities (
  user_id TEXT PRIMARY KEY NOT NULL,
  identity TEXT NOT NULL
);
)sql",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

// Rows are sealed, so text that does not parse means a damaged store, not a default.
Result<nlohmann::json> parse_stored_json_(const std::string& text, std::string_view what) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Error::internal("the crypto store's " + std::string(what) + " is damaged");
  return parsed;
}

// Steps `select` to its end, handing each row to `on_row`; the first failure ends it.
template <class OnRow>
Status each_row_(Result<store::Statement>& select, OnRow&& on_row) {
  if (!select) return select.error();
  for (;;) {
    auto row = select->step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
    if (auto handled = on_row(*select); !handled) return handled;
  }
}

}  // namespace

#define MORVANE_TRY(expr)                                                   \
  do {                                                                      \
    if (auto status_ = (expr); !status_) return std::move(status_).error(); \
  } while (false)

Result<std::unique_ptr<SqliteCryptoStore>> SqliteCryptoStore::open(
    const std::filesystem::path& path, std::span<const std::uint8_t, store::kStoreKeySize> key,
    const std::string& user_id, const std::string& device_id, const store::OpenOptions& options) {
  if (user_id.empty() || device_id.empty()) return Error::invalid_argument("the crypto store needs a user and a device");
  auto db = store::Database::open(path, key, options);
  if (!db) return std::move(db).error();
  return adopt(std::move(db).value(), user_id, device_id);
}

Result<std::unique_ptr<SqliteCryptoStore>> SqliteCryptoStore::adopt(store::Database db, const std::string& user_id,
                                                                    const std::string& device_id) {
  if (user_id.empty() || device_id.empty()) return Error::invalid_argument("the crypto store needs a user and a device");
  if (!db.is_open()) return Error::invalid_argument("the crypto store is closed");
  std::unique_ptr<SqliteCryptoStore> out(new SqliteCryptoStore(std::move(db)));
  if (auto migrated = out->migrate_(); !migrated) return std::move(migrated).error();
  if (auto owned = out->claim_owner_(user_id, device_id); !owned) return std::move(owned).error();
  return out;
}

Status SqliteCryptoStore::migrate_() {
  auto query = db_.prepare("PRAGMA user_version");
  if (!query) return std::move(query).error();
  auto row = query->step();
  if (!row) return std::move(row).error();
  std::int64_t version = *row ? query->column_int64(0) : 0;
  query->reset();
  if (version > kSchemaVersion) {
    return Error::invalid_argument("the crypto store was written by a newer version of the program");
  }
  for (; version < kSchemaVersion; ++version) {
    std::int64_t next = version + 1;
    MORVANE_TRY(db_.transaction([&]() -> Status {
      MORVANE_TRY(db_.exec(kMigrations[version]));
      // A pragma takes no parameters; the value is our own constant.
      return db_.exec("PRAGMA user_version = " + std::to_string(next));
    }));
  }
  return {};
}

Status SqliteCryptoStore::claim_owner_(const std::string& user_id, const std::string& device_id) {
  return db_.transaction([&]() -> Status {
    auto select = db_.prepare("SELECT key, value FROM meta WHERE key IN ('user_id', 'device_id')");
    if (!select) return std::move(select).error();
    std::string stored_user;
    std::string stored_device;
    for (;;) {
      auto row = select->step();
      if (!row) return std::move(row).error();
      if (!*row) break;
      (select->column_text(0) == "user_id" ? stored_user : stored_device) = select->column_text(1);
    }
    if (stored_user.empty() && stored_device.empty()) {
      auto insert = db_.prepare("INSERT INTO meta (key, value) VALUES ('user_id', ?1), ('device_id', ?2)");
      if (!insert) return std::move(insert).error();
      MORVANE_TRY(insert->bind(1, user_id));
      MORVANE_TRY(insert->bind(2, device_id));
      return insert->run();
    }
    if (stored_user != user_id || stored_device != device_id) {
      return Error::invalid_argument("the crypto store belongs to another account or device");
    }
    return {};
  });
}

Result<SecureBuffer> SqliteCryptoStore::pickle_key() {
  MORVANE_TRY(closed_check_());
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr std::size_t kPickleKeySize = 32;
  SecureBuffer key;
  MORVANE_TRY(db_.transaction([&]() -> Status {
    auto select = db_.prepare("SELECT value FROM meta WHERE key = 'pickle_key'");
    std::string stored;
    MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
      stored = row.column_text(0);
      return {};
    }));
    if (!stored.empty()) {
      auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
      };
      bool valid = stored.size() == 2 * kPickleKeySize;
      key = SecureBuffer(kPickleKeySize);
      for (std::size_t i = 0; valid && i < kPickleKeySize; ++i) {
        int hi = nibble(stored[2 * i]);
        int lo = nibble(stored[2 * i + 1]);
        valid = hi >= 0 && lo >= 0;
        if (valid) key.data()[i] = static_cast<std::uint8_t>(hi << 4 | lo);
      }
      wipe(stored);
      // A new key would make every stored pickle unreadable: refuse instead.
      if (!valid) return Error::internal("the crypto store's pickle key is damaged");
      return {};
    }
    key = random_bytes(kPickleKeySize);
    std::string text;
    for (std::size_t i = 0; i < key.size(); ++i) {
      text.push_back(kHex[key.data()[i] >> 4]);
      text.push_back(kHex[key.data()[i] & 0xf]);
    }
    auto insert = db_.prepare("INSERT INTO meta (key, value) VALUES ('pickle_key', ?1)");
    Status saved = insert ? insert->bind(1, text) : Status(insert.error());
    if (saved) saved = insert->run();
    wipe(text);
    return saved;
  }));
  return key;
}

Status SqliteCryptoStore::closed_check_() const {
  if (!db_.is_open()) return Error::internal("the crypto store is closed");
  return {};
}

Status SqliteCryptoStore::atomically(const std::function<Status()>& body) {
  MORVANE_TRY(closed_check_());
  if (in_transaction_) return body();
  in_transaction_ = true;
  auto status = db_.transaction(body);
  in_transaction_ = false;
  return status;
}

// --- account ---

Result<std::optional<std::string>> SqliteCryptoStore::load_account() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare("SELECT pickle FROM account WHERE id = 1");
  std::optional<std::string> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    out = row.column_text(0);
    return {};
  }));
  return out;
}

Result<nlohmann::json> SqliteCryptoStore::load_account_state() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare("SELECT state FROM account WHERE id = 1");
  nlohmann::json out = nlohmann::json::object();
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    auto parsed = parse_stored_json_(row.column_text(0), "account state");
    if (!parsed) return std::move(parsed).error();
    out = std::move(parsed).value();
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_account(const std::string& pickle, const nlohmann::json& account_state) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO account (id, pickle, state) VALUES (1, ?1, ?2) "
      "ON CONFLICT (id) DO UPDATE SET pickle = excluded.pickle, state = excluded.state");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, pickle));
  MORVANE_TRY(upsert->bind(2, account_state.dump()));
  return upsert->run();
}

// --- olm sessions ---

Result<std::vector<StoredOlmSession>> SqliteCryptoStore::load_olm_sessions() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare(
      "SELECT sender_key, session_id, pickle, created_ms, last_used_ms FROM olm_sessions ORDER BY created_ms");
  std::vector<StoredOlmSession> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    out.push_back({row.column_text(0), row.column_text(1), row.column_text(2), row.column_int64(3),
                   row.column_int64(4)});
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_olm_session(const StoredOlmSession& session) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO olm_sessions (sender_key, session_id, pickle, created_ms, last_used_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (sender_key, session_id) DO UPDATE SET "
      "pickle = excluded.pickle, last_used_ms = excluded.last_used_ms");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, session.sender_key));
  MORVANE_TRY(upsert->bind(2, session.session_id));
  MORVANE_TRY(upsert->bind(3, session.pickle));
  MORVANE_TRY(upsert->bind(4, session.created_ms));
  MORVANE_TRY(upsert->bind(5, session.last_used_ms));
  return upsert->run();
}

// --- group sessions ---

Result<std::vector<StoredInboundGroupSession>> SqliteCryptoStore::load_inbound_group_sessions() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare(
      "SELECT room_id, sender_key, session_id, signing_key, pickle, forwarded, forwarding_chain "
      "FROM inbound_group_sessions");
  std::vector<StoredInboundGroupSession> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    StoredInboundGroupSession session{row.column_text(0), row.column_text(1), row.column_text(2),
                                      row.column_text(3), row.column_text(4), row.column_int64(5) != 0, {}};
    auto chain = parse_stored_json_(row.column_text(6), "forwarding chain");
    if (!chain) return std::move(chain).error();
    for (const auto& entry : *chain) {
      if (entry.is_string()) session.forwarding_chain.push_back(entry.get<std::string>());
    }
    out.push_back(std::move(session));
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_inbound_group_session(const StoredInboundGroupSession& session) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO inbound_group_sessions "
      "(room_id, sender_key, session_id, signing_key, pickle, forwarded, forwarding_chain) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (room_id, sender_key, session_id) DO UPDATE SET "
      "signing_key = excluded.signing_key, pickle = excluded.pickle, forwarded = excluded.forwarded, "
      "forwarding_chain = excluded.forwarding_chain");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, session.room_id));
  MORVANE_TRY(upsert->bind(2, session.sender_key));
  MORVANE_TRY(upsert->bind(3, session.session_id));
  MORVANE_TRY(upsert->bind(4, session.signing_key));
  MORVANE_TRY(upsert->bind(5, session.pickle));
  MORVANE_TRY(upsert->bind(6, std::int64_t{session.forwarded ? 1 : 0}));
  MORVANE_TRY(upsert->bind(7, nlohmann::json(session.forwarding_chain).dump()));
  return upsert->run();
}

Result<std::vector<StoredOutboundGroupSession>> SqliteCryptoStore::load_outbound_group_sessions() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare(
      "SELECT room_id, session_id, pickle, created_ms, message_count, shared_with, settings "
      "FROM outbound_group_sessions");
  std::vector<StoredOutboundGroupSession> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    StoredOutboundGroupSession session;
    session.room_id = row.column_text(0);
    session.session_id = row.column_text(1);
    session.pickle = row.column_text(2);
    session.created_ms = row.column_int64(3);
    session.message_count = static_cast<std::uint64_t>(row.column_int64(4));
    auto shared_with = parse_stored_json_(row.column_text(5), "room key recipients");
    if (!shared_with) return std::move(shared_with).error();
    auto settings = parse_stored_json_(row.column_text(6), "room key settings");
    if (!settings) return std::move(settings).error();
    session.shared_with = std::move(shared_with).value();
    session.settings = std::move(settings).value();
    out.push_back(std::move(session));
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_outbound_group_session(const StoredOutboundGroupSession& session) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO outbound_group_sessions "
      "(room_id, session_id, pickle, created_ms, message_count, shared_with, settings) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (room_id) DO UPDATE SET "
      "session_id = excluded.session_id, pickle = excluded.pickle, created_ms = excluded.created_ms, "
      "message_count = excluded.message_count, shared_with = excluded.shared_with, settings = excluded.settings");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, session.room_id));
  MORVANE_TRY(upsert->bind(2, session.session_id));
  MORVANE_TRY(upsert->bind(3, session.pickle));
  MORVANE_TRY(upsert->bind(4, session.created_ms));
  MORVANE_TRY(upsert->bind(5, static_cast<std::int64_t>(session.message_count)));
  MORVANE_TRY(upsert->bind(6, session.shared_with.dump()));
  MORVANE_TRY(upsert->bind(7, session.settings.dump()));
  return upsert->run();
}

Status SqliteCryptoStore::remove_outbound_group_session(const std::string& room_id) {
  MORVANE_TRY(closed_check_());
  auto remove = db_.prepare("DELETE FROM outbound_group_sessions WHERE room_id = ?1");
  if (!remove) return std::move(remove).error();
  MORVANE_TRY(remove->bind(1, room_id));
  return remove->run();
}

// --- devices and tracked users ---

Result<nlohmann::json> SqliteCryptoStore::load_devices() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare("SELECT user_id, devices FROM devices");
  auto out = nlohmann::json::object();
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    auto devices = parse_stored_json_(row.column_text(1), "device list");
    if (!devices) return std::move(devices).error();
    out[row.column_text(0)] = std::move(devices).value();
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_devices(const std::string& user_id, const nlohmann::json& devices) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO devices (user_id, devices) VALUES (?1, ?2) "
      "ON CONFLICT (user_id) DO UPDATE SET devices = excluded.devices");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, user_id));
  MORVANE_TRY(upsert->bind(2, devices.dump()));
  return upsert->run();
}

Result<std::map<std::string, bool>> SqliteCryptoStore::load_tracked_users() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare("SELECT user_id, dirty FROM tracked_users");
  std::map<std::string, bool> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    out[row.column_text(0)] = row.column_int64(1) != 0;
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_tracked_user(const std::string& user_id, bool dirty) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO tracked_users (user_id, dirty) VALUES (?1, ?2) "
      "ON CONFLICT (user_id) DO UPDATE SET dirty = excluded.dirty");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, user_id));
  MORVANE_TRY(upsert->bind(2, std::int64_t{dirty ? 1 : 0}));
  return upsert->run();
}

Status SqliteCryptoStore::remove_tracked_user(const std::string& user_id) {
  MORVANE_TRY(closed_check_());
  auto remove = db_.prepare("DELETE FROM tracked_users WHERE user_id = ?1");
  if (!remove) return std::move(remove).error();
  MORVANE_TRY(remove->bind(1, user_id));
  return remove->run();
}

// --- cross-signing identities ---

Result<nlohmann::json> SqliteCryptoStore::load_identities() {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare("SELECT user_id, identity FROM identities");
  auto out = nlohmann::json::object();
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    auto identity = parse_stored_json_(row.column_text(1), "identity");
    if (!identity) return std::move(identity).error();
    out[row.column_text(0)] = std::move(identity).value();
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_identity(const std::string& user_id, const nlohmann::json& identity) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO identities (user_id, identity) VALUES (?1, ?2) "
      "ON CONFLICT (user_id) DO UPDATE SET identity = excluded.identity");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, user_id));
  MORVANE_TRY(upsert->bind(2, identity.dump()));
  return upsert->run();
}

// --- replay records ---

Result<std::optional<MessageIndexRecord>> SqliteCryptoStore::load_message_index(const std::string& session_id,
                                                                                std::uint32_t index) {
  MORVANE_TRY(closed_check_());
  auto select = db_.prepare(
      "SELECT event_id, origin_server_ts FROM message_indices WHERE session_id = ?1 AND message_index = ?2");
  if (!select) return std::move(select).error();
  MORVANE_TRY(select->bind(1, session_id));
  MORVANE_TRY(select->bind(2, static_cast<std::int64_t>(index)));
  std::optional<MessageIndexRecord> out;
  MORVANE_TRY(each_row_(select, [&](store::Statement& row) -> Status {
    out = MessageIndexRecord{row.column_text(0), row.column_int64(1)};
    return {};
  }));
  return out;
}

Status SqliteCryptoStore::save_message_index(const std::string& session_id, std::uint32_t index,
                                             const MessageIndexRecord& record) {
  MORVANE_TRY(closed_check_());
  auto upsert = db_.prepare(
      "INSERT INTO message_indices (session_id, message_index, event_id, origin_server_ts) "
      "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (session_id, message_index) DO UPDATE SET "
      "event_id = excluded.event_id, origin_server_ts = excluded.origin_server_ts");
  if (!upsert) return std::move(upsert).error();
  MORVANE_TRY(upsert->bind(1, session_id));
  MORVANE_TRY(upsert->bind(2, static_cast<std::int64_t>(index)));
  MORVANE_TRY(upsert->bind(3, record.event_id));
  MORVANE_TRY(upsert->bind(4, record.origin_server_ts));
  return upsert->run();
}

#undef MORVANE_TRY

}  // namespace matrix::crypto
