#include "relay/relay_command_line.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "relay/relay_server.hpp"
#include "relay/security/password_hasher.hpp"
#include "relay/redacted_url.hpp"
#include "relay/signaling/redis_connection.hpp"
#include "relay/store/open_relay_store.hpp"
#include "relay/store/pg_connection.hpp"

namespace quorvex::relay {
namespace {

constexpr std::size_t kMinimumPasswordLength = 8;

constexpr const char* kTopHelp = R"(Usage: QuorvexRelay <command> [options]

The Quorvex account and relay service: REST, browser sign-in and approval pages, and the
signaling WebSocket ("/ws/remote") on one port.

Commands:
  serve                    run the relay
  account add              create an account (password read from standard input)
  account list             list the accounts
  account remove           delete an account and everything it owns

Run "QuorvexRelay <command> --help" for the options of each command.
)";

constexpr const char* kServeHelp = R"(Usage: QuorvexRelay serve [options]

  --listen HOST:PORT   address to listen on (default 127.0.0.1:8787; env QUORVEX_RELAY_LISTEN)
  --db PATH|URL        SQLite database (default ~/.local/share/quorvex-relay/relay.db), or a
                       postgresql://user:password@host:port/dbname URL that several relays share
                       (env QUORVEX_RELAY_DB)
  --bus URL            redis://[:password@]host:port[/db] shared by several relays of one PostgreSQL
                       database: presence and messages for devices on other relays (env QUORVEX_RELAY_BUS)
  --presence-ttl SECONDS
                       how long other relays keep listing this relay's devices after it stops
                       renewing them (default 15; env QUORVEX_RELAY_PRESENCE_TTL)
  --public-url URL     origin that browsers and devices use, e.g. https://relay.example.com
                       (default derived from --listen; env QUORVEX_RELAY_PUBLIC_URL)
  --tls-cert FILE      PEM certificate chain; with --tls-key serves HTTPS and WSS (env QUORVEX_RELAY_TLS_CERT)
  --tls-key FILE       PEM private key (env QUORVEX_RELAY_TLS_KEY)
  --ice-url URL        STUN URL handed to viewer and host; repeatable
                       (env QUORVEX_RELAY_ICE_URLS, comma-separated)
  --turn-url URL       TURN server sharing --turn-secret (turn:host:3478, turns:host:5349,
                       turn:host:3478?transport=tcp); repeatable (env QUORVEX_RELAY_TURN_URLS)
  --turn-secret-file F file holding the TURN server's static-auth-secret (env QUORVEX_RELAY_TURN_SECRET_FILE)
  --turn-secret S      the secret itself (env QUORVEX_RELAY_TURN_SECRET); prefer the file, which
                       keeps it out of process listings
  --turn-credential-lifetime SECONDS
                       how long a handed-out TURN credential stays valid
                       (default 4200: a grant's hour plus ten minutes; env QUORVEX_RELAY_TURN_CREDENTIAL_LIFETIME)
  --secret-file FILE   Base64 of 32+ random bytes that keys page forms and sealed grants; relays
                       sharing a database need the same file (default: relay-secret beside the
                       SQLite database, made on first start; required with PostgreSQL;
                       env QUORVEX_RELAY_SECRET_FILE)
  --max-connections-per-address N
                       open connections one client address may hold (default 256; raise it when
                       many devices share one address; env QUORVEX_RELAY_MAX_CONNECTIONS_PER_ADDRESS)
  --app-dir DIR        the web viewer's files, served at /app/ (default: share/quorvex-relay/app
                       beside the installed program, or app/ beside it in a build tree;
                       env QUORVEX_RELAY_APP_DIR)
  --help               show this text
)";

constexpr const char* kAccountAddHelp = R"(Usage: QuorvexRelay account add --email E [--display-name N] [--db PATH|URL]

Creates an account. The password is the first line of standard input (at least 8 characters).
)";

constexpr const char* kAccountListHelp = R"(Usage: QuorvexRelay account list [--db PATH|URL]

Lists the accounts: id, e-mail and display name, one per line.
)";

constexpr const char* kAccountRemoveHelp = R"(Usage: QuorvexRelay account remove --email E [--db PATH|URL]

Deletes the account with its devices, sign-ins and pending requests.
)";

struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  bool help = false;
  std::string error;

  std::optional<std::string> get(const std::string& name) const {
    std::optional<std::string> last;
    for (const auto& [key, value] : values) {
      if (key == name) last = value;
    }
    return last;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : values) {
      if (key == name) found.push_back(value);
    }
    return found;
  }
};

Options parseOptions(const std::vector<std::string>& args, std::size_t first,
                     const std::vector<std::string>& allowed) {
  Options options;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      // Only the name: the value of a misspelt option may be a URL with its password.
      options.error = "unknown option " + name;
      return options;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        options.error = "option " + name + " needs a value";
        return options;
      }
      value = args[++i];
    }
    options.values.emplace_back(name, *value);
  }
  return options;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// An SQLite path or a postgresql:// URL.
std::string databaseSetting(const Options& options) {
  if (auto db = options.get("--db")) return *db;
  return envOr("QUORVEX_RELAY_DB", defaultDatabasePath().string());
}

// How the database shows in output: a URL never with its password.
std::string databaseShown(const std::string& database) {
  return isPostgresUrl(database) ? redactedUrl(database) : database;
}

Result<std::unique_ptr<RelayStore>> openStore(const Options& options) {
  return openRelayStore(databaseSetting(options), 1);
}

bool parseListen(const std::string& text, RelaySettings& settings) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  int port = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
    if (port > 65535) return false;
  }
  settings.listenHost = host.empty() ? "0.0.0.0" : host;
  settings.listenPort = static_cast<std::uint16_t>(port);
  return true;
}

std::vector<std::string> commaSeparated(const std::string& list) {
  std::vector<std::string> items;
  for (std::size_t start = 0; start <= list.size();) {
    const auto comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) items.push_back(std::move(item));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// The TURN settings; false (with the reason on `err`) when they do not fit together. The
// secret is never echoed.
bool readTurnSettings(const Options& options, TurnSettings& turn, std::ostream& err) {
  turn.urls = options.all("--turn-url");
  if (turn.urls.empty()) turn.urls = commaSeparated(envOr("QUORVEX_RELAY_TURN_URLS", ""));
  for (const std::string& url : turn.urls) {
    if (!url.starts_with("turn:") && !url.starts_with("turns:")) {
      err << "QuorvexRelay: --turn-url takes turn: or turns: URLs, not " << url << "\n";
      return false;
    }
  }
  const std::string secretFile = options.get("--turn-secret-file").value_or(envOr("QUORVEX_RELAY_TURN_SECRET_FILE", ""));
  if (!secretFile.empty()) {
    std::ifstream file(secretFile);
    if (!file || !std::getline(file, turn.secret)) {
      err << "QuorvexRelay: cannot read the TURN secret from " << secretFile << "\n";
      return false;
    }
  } else {
    turn.secret = options.get("--turn-secret").value_or(envOr("QUORVEX_RELAY_TURN_SECRET", ""));
  }
  while (!turn.secret.empty() && (turn.secret.back() == '\r' || turn.secret.back() == ' ')) turn.secret.pop_back();
  if (turn.urls.empty() != turn.secret.empty()) {
    err << "QuorvexRelay: --turn-url and a TURN secret go together\n";
    return false;
  }
  const std::string lifetime =
      options.get("--turn-credential-lifetime").value_or(envOr("QUORVEX_RELAY_TURN_CREDENTIAL_LIFETIME", ""));
  if (!lifetime.empty()) {
    char* end = nullptr;
    const long long seconds = std::strtoll(lifetime.c_str(), &end, 10);
    if (end == lifetime.c_str() || *end != '\0' || seconds < 60 || seconds > 7 * 86'400) {
      err << "QuorvexRelay: --turn-credential-lifetime takes 60 to 604800 seconds\n";
      return false;
    }
    turn.lifetime = std::chrono::seconds(seconds);
  }
  return true;
}

std::optional<int> parsePositive(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// Where the package installs the web viewer: share/quorvex-relay/app beside bin/; a build
// tree keeps a copy in app/ beside the program.
std::filesystem::path defaultAppDirectory() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto installed = exe.parent_path().parent_path() / "share" / "quorvex-relay" / "app";
  if (std::filesystem::is_directory(installed, error)) return installed;
  const auto built = exe.parent_path() / "app";
  if (std::filesystem::is_directory(built, error)) return built;
  return {};
}

int serve(const Options& options, std::ostream& out, std::ostream& err) {
  RelaySettings settings;
  const std::string listen = options.get("--listen").value_or(envOr("QUORVEX_RELAY_LISTEN", "127.0.0.1:8787"));
  if (!parseListen(listen, settings)) {
    err << "QuorvexRelay: invalid --listen " << listen << " (expected HOST:PORT)\n";
    return 2;
  }
  const std::string database = databaseSetting(options);
  const bool sharedDatabase = isPostgresUrl(database);
  if (!sharedDatabase) settings.databasePath = database;
  settings.busUrl = options.get("--bus").value_or(envOr("QUORVEX_RELAY_BUS", ""));
  if (!settings.busUrl.empty()) {
    if (!parseRedisUrl(settings.busUrl)) {
      err << "QuorvexRelay: --bus takes a redis://host:port URL, not " << redactedUrl(settings.busUrl) << "\n";
      return 2;
    }
    if (!sharedDatabase) {
      err << "QuorvexRelay: --bus joins relays that share one database: give --db postgresql://…\n";
      return 2;
    }
  }
  const std::string presenceTtl = options.get("--presence-ttl").value_or(envOr("QUORVEX_RELAY_PRESENCE_TTL", ""));
  if (!presenceTtl.empty()) {
    auto seconds = parsePositive(presenceTtl);
    if (!seconds || *seconds < 2 || *seconds > 300) {
      err << "QuorvexRelay: --presence-ttl takes 2 to 300 seconds\n";
      return 2;
    }
    settings.presenceTtl = std::chrono::seconds(*seconds);
  }
  settings.publicUrl = options.get("--public-url").value_or(envOr("QUORVEX_RELAY_PUBLIC_URL", ""));
  settings.tlsCertificate = options.get("--tls-cert").value_or(envOr("QUORVEX_RELAY_TLS_CERT", ""));
  settings.tlsPrivateKey = options.get("--tls-key").value_or(envOr("QUORVEX_RELAY_TLS_KEY", ""));
  if (settings.tlsCertificate.empty() != settings.tlsPrivateKey.empty()) {
    err << "QuorvexRelay: --tls-cert and --tls-key go together\n";
    return 2;
  }
  settings.secretFile = options.get("--secret-file").value_or(envOr("QUORVEX_RELAY_SECRET_FILE", ""));
  if (sharedDatabase && settings.secretFile.empty()) {
    err << "QuorvexRelay: with a PostgreSQL database, give --secret-file (every relay of the database needs the "
           "same secret)\n";
    return 2;
  }
  const std::string perAddress = options.get("--max-connections-per-address")
                                     .value_or(envOr("QUORVEX_RELAY_MAX_CONNECTIONS_PER_ADDRESS", ""));
  if (!perAddress.empty()) {
    auto cap = parsePositive(perAddress);
    if (!cap) {
      err << "QuorvexRelay: invalid --max-connections-per-address " << perAddress << "\n";
      return 2;
    }
    settings.maxConnectionsPerAddress = *cap;
  }
  settings.iceUrls = options.all("--ice-url");
  if (settings.iceUrls.empty()) settings.iceUrls = commaSeparated(envOr("QUORVEX_RELAY_ICE_URLS", ""));
  if (!readTurnSettings(options, settings.turn, err)) return 2;
  const std::string appDir = options.get("--app-dir").value_or(envOr("QUORVEX_RELAY_APP_DIR", ""));
  settings.appDirectory = appDir.empty() ? defaultAppDirectory() : std::filesystem::path(appDir);
  if (!appDir.empty() && !std::filesystem::is_directory(settings.appDirectory)) {
    err << "QuorvexRelay: --app-dir " << appDir << " is not a folder\n";
    return 2;
  }

  // Block the stop signals before any thread starts, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Store workers, the purge and the account commands each hold a connection at most.
  auto store = openRelayStore(database, settings.storeThreads + 2);
  if (!store) {
    err << "QuorvexRelay: " << store.error().description << "\n";
    return 1;
  }
  auto server = RelayServer::start(settings, std::shared_ptr<RelayStore>(std::move(store).value()));
  if (!server) {
    err << "QuorvexRelay: " << server.error().description << "\n";
    return 1;
  }
  const std::string& publicUrl = server.value()->publicUrl();
  const std::string wsUrl = (publicUrl.starts_with("https") ? "wss" : "ws") + publicUrl.substr(publicUrl.find(':'));
  out << "QuorvexRelay listening on " << settings.listenHost << ":" << server.value()->port() << "\n"
      << "  REST base URL:  " << publicUrl << "\n"
      << "  signaling URL:  " << wsUrl << "/ws/remote\n"
      << "  database:       " << databaseShown(database) << "\n"
      << "  web viewer:     " << (settings.appDirectory.empty() ? std::string("(not installed)")
                                                                 : publicUrl + "/app/ from " + settings.appDirectory.string())
      << "\n";
  if (!settings.busUrl.empty()) out << "  bus:            " << redactedUrl(settings.busUrl) << "\n";
  out << std::flush;

  int received = 0;
  sigwait(&stopSignals, &received);
  out << "QuorvexRelay stopping" << std::endl;
  server.value()->stop();
  return 0;
}

int accountAdd(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  auto email = options.get("--email");
  if (!email || email->find('@') == std::string::npos || email->size() > 254) {
    err << "QuorvexRelay: account add needs --email with a valid address\n";
    return 2;
  }
  std::string normalized = *email;
  std::transform(normalized.begin(), normalized.end(), normalized.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string password;
  std::getline(in, password);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) password.pop_back();
  if (password.size() < kMinimumPasswordLength) {
    err << "QuorvexRelay: the password (first line of standard input) needs at least " << kMinimumPasswordLength
        << " characters\n";
    return 2;
  }
  auto hash = PasswordHasher::hash(password);
  std::fill(password.begin(), password.end(), '\0');
  if (!hash) {
    err << "QuorvexRelay: could not hash the password\n";
    return 1;
  }
  auto store = openStore(options);
  if (!store) {
    err << "QuorvexRelay: " << store.error().description << "\n";
    return 1;
  }
  const std::string displayName = options.get("--display-name").value_or(normalized.substr(0, normalized.find('@')));
  auto account = store.value()->createAccount(normalized, displayName, *hash, unixSecondsNow());
  if (!account) {
    err << "QuorvexRelay: " << account.error().description << "\n";
    return 1;
  }
  out << account.value().accountId << "\t" << account.value().email << "\t" << account.value().displayName << "\n";
  return 0;
}

int accountList(const Options& options, std::ostream& out, std::ostream& err) {
  auto store = openStore(options);
  if (!store) {
    err << "QuorvexRelay: " << store.error().description << "\n";
    return 1;
  }
  auto accounts = store.value()->listAccounts();
  if (!accounts) {
    err << "QuorvexRelay: " << accounts.error().description << "\n";
    return 1;
  }
  for (const AccountRecord& account : accounts.value()) {
    out << account.accountId << "\t" << account.email << "\t" << account.displayName << "\n";
  }
  return 0;
}

int accountRemove(const Options& options, std::ostream& out, std::ostream& err) {
  auto email = options.get("--email");
  if (!email) {
    err << "QuorvexRelay: account remove needs --email\n";
    return 2;
  }
  std::string normalized = *email;
  std::transform(normalized.begin(), normalized.end(), normalized.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto store = openStore(options);
  if (!store) {
    err << "QuorvexRelay: " << store.error().description << "\n";
    return 1;
  }
  auto account = store.value()->findAccountByEmail(normalized);
  if (!account) {
    err << "QuorvexRelay: " << account.error().description << "\n";
    return 1;
  }
  if (!account.value()) {
    err << "QuorvexRelay: no account with e-mail " << normalized << "\n";
    return 1;
  }
  auto removed = store.value()->deleteAccount(account.value()->accountId);
  if (!removed) {
    err << "QuorvexRelay: " << removed.error().description << "\n";
    return 1;
  }
  out << "removed " << account.value()->accountId << "\t" << normalized << "\n";
  return 0;
}

}  // namespace

// Every database or bus URL the command line or the environment names, so that no output
// shows its password, whichever option or library prints it.
void hideGivenUrls(const std::vector<std::string>& args) {
  for (const char* variable : {"QUORVEX_RELAY_DB", "QUORVEX_RELAY_BUS"}) {
    if (const std::string value = envOr(variable, ""); value.find("://") != std::string::npos) hideInOutput(value);
  }
  for (const std::string& arg : args) {
    const auto scheme = arg.find("://");
    if (scheme == std::string::npos) continue;
    // "--db=postgresql://…" as well as the URL on its own.
    const auto eq = arg.find('=');
    hideInOutput(arg.starts_with("--") && eq != std::string::npos && eq < scheme ? arg.substr(eq + 1) : arg);
  }
}

int runRelayCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& rawOut,
                        std::ostream& rawErr) {
  hideGivenUrls(args);
  SecretHidingBuffer outBuffer(rawOut);
  SecretHidingBuffer errBuffer(rawErr);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  if (args.size() < 2 || args[1] == "--help" || args[1] == "-h" || args[1] == "help") {
    (args.size() < 2 ? err : out) << kTopHelp;
    return args.size() < 2 ? 2 : 0;
  }
  const std::string& command = args[1];
  if (command == "serve") {
    Options options =
        parseOptions(args, 2, {"--listen", "--db", "--public-url", "--tls-cert", "--tls-key", "--ice-url", "--turn-url",
                                "--turn-secret", "--turn-secret-file", "--turn-credential-lifetime", "--secret-file",
                                "--max-connections-per-address", "--bus", "--presence-ttl", "--app-dir"});
    if (options.help) return out << kServeHelp, 0;
    if (!options.error.empty()) return err << "QuorvexRelay: " << options.error << "\n" << kServeHelp, 2;
    return serve(options, out, err);
  }
  if (command == "account") {
    const std::string sub = args.size() > 2 ? args[2] : "";
    if (sub == "add") {
      Options options = parseOptions(args, 3, {"--email", "--display-name", "--db"});
      if (options.help) return out << kAccountAddHelp, 0;
      if (!options.error.empty()) return err << "QuorvexRelay: " << options.error << "\n" << kAccountAddHelp, 2;
      return accountAdd(options, in, out, err);
    }
    if (sub == "list") {
      Options options = parseOptions(args, 3, {"--db"});
      if (options.help) return out << kAccountListHelp, 0;
      if (!options.error.empty()) return err << "QuorvexRelay: " << options.error << "\n" << kAccountListHelp, 2;
      return accountList(options, out, err);
    }
    if (sub == "remove") {
      Options options = parseOptions(args, 3, {"--email", "--db"});
      if (options.help) return out << kAccountRemoveHelp, 0;
      if (!options.error.empty()) return err << "QuorvexRelay: " << options.error << "\n" << kAccountRemoveHelp, 2;
      return accountRemove(options, out, err);
    }
    if (sub == "--help" || sub == "-h") return out << kAccountAddHelp << "\n" << kAccountListHelp << "\n" << kAccountRemoveHelp, 0;
    err << "QuorvexRelay: account needs add, list or remove\n";
    return 2;
  }
  err << "QuorvexRelay: unknown command " << command << "\n" << kTopHelp;
  return 2;
}

}  // namespace quorvex::relay
