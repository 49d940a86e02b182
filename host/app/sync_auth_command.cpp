#include "sync_auth_command.hpp"

#include <QEventLoop>
#include <QTimer>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "common/protocol/unicode_text.hpp"
#include "host/app/host_status_json.hpp"
#include "host/signaling/host_account_linker.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kInvalidPayloadLine = R"({"ok":false,"error":"invalid_stdin_payload"})";

// Treats "" like a missing key, unlike text(), because the required fields must carry a value.
std::optional<std::string> nonEmptyText(const nlohmann::json& object, const char* key) {
  const auto value = object.find(key);
  if (value == object.end() || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const auto value = object.find(key);
  if (value == object.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Returns 1 so that callers can return its result directly. dump() builds the whole string before
// the first write, so a throw leaves no partial line.
int fail(std::ostream& out, const std::string& description) {
  try {
    out << nlohmann::ordered_json{{"ok", false}, {"error", description}}.dump() << '\n';
  } catch (const nlohmann::json::exception&) {
    // Not serializable: print nothing, the exit status still tells.
  }
  out.flush();
  return 1;
}

}  // namespace

std::string readSyncAuthInput(std::istream& in) {
  std::string input;
  char buffer[4096];
  // The last short read fails the stream but still delivers bytes, which gcount() reveals.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    // After four full reads, 16384 bytes are held and room is 1; after the next byte it is 0, and
    // the rest is read but dropped. The extra byte lets the parser refuse an oversized payload
    // instead of parsing a cut one.
    const std::size_t room = kSyncAuthPayloadLimitBytes + 1 - std::min(input.size(), kSyncAuthPayloadLimitBytes + 1);
    input.append(buffer, std::min(room, static_cast<std::size_t>(in.gcount())));
  }
  return input;
}

std::optional<SyncAuthPayload> parseSyncAuthPayload(const std::string& input) {
  if (input.empty() || input.size() > kSyncAuthPayloadLimitBytes) return std::nullopt;
  // With exceptions off, malformed input yields a discarded value, which fails the is_object()
  // test.
  const auto object = nlohmann::json::parse(input, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  auto accessToken = nonEmptyText(object, "accessToken");
  auto accountId = nonEmptyText(object, "accountId");
  if (!accessToken || !accountId) return std::nullopt;

  SyncAuthPayload payload;
  payload.accessToken = std::move(*accessToken);
  payload.accountId = std::move(*accountId);
  // A missing or non-text name keeps the struct's default, while an empty text replaces it.
  if (auto displayName = text(object, "displayName")) payload.displayName = std::move(*displayName);
  payload.deviceName = text(object, "deviceName").value_or("");
  payload.pin = text(object, "pin");
  return payload;
}

int runSyncAuthCommand(const std::string& input, HostIdentityStore& store, HostPermissions permissions,
                       std::ostream& out, const SyncAuthOptions& options) {
  const auto payload = parseSyncAuthPayload(input);
  if (!payload) {
    out << kInvalidPayloadLine << '\n';
    out.flush();
    return 1;
  }
  if (payload->pin && !payload->pin->empty()) {
    const auto pinSet = store.configureSixDigitPin(*payload->pin);
    if (!pinSet) return fail(out, pinSet.error().description);
  }
  const std::string deviceName(trimUnicodeWhitespace(payload->deviceName));
  store.update([&](HostPersistedState& state) {
    state.accessToken = payload->accessToken;
    state.accountId = payload->accountId;
    state.displayName = payload->displayName;
    if (!deviceName.empty()) state.deviceName = deviceName;
  });

  // Wait for the registration, but never longer than the viewer is willing to wait for us.
  HostAccountLinker linker(store, options.timings);
  bool answered = false;
  std::optional<Error> registrationError;
  QEventLoop wait;
  QTimer::singleShot(options.registrationWait, &wait, &QEventLoop::quit);
  linker.registerHostDevice([&](std::optional<Error> error) {
    answered = true;
    registrationError = std::move(error);
    wait.quit();
  });
  wait.exec();
  // A registration that did not finish is a failure, never a status that looks linked.
  if (!answered) return fail(out, kRegistrationTimedOutText);
  if (registrationError) return fail(out, registrationError->description);
  if (store.state().deviceId.value_or("").empty()) return fail(out, "기기 등록 응답에 기기 ID가 없습니다.");

  out << buildHostStatusJson(store, permissions.screenCapture, permissions.accessibility, chooseHostBackendForThisSession()) << '\n';
  out.flush();
  return 0;
}

}  // namespace quorvex::host
