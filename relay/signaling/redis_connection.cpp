#include "relay/signaling/redis_connection.hpp"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <optional>

namespace quorvex::relay {
namespace {

Error busError(const std::string& what) { return Error{"QuorvexRelay.Bus", 1, "Redis " + what}; }

// %XX escapes in the user part of a URL.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text, so a cut-off "%4" or a non-hex "%zz" is copied
    // as it stands. "p%40ss" gives "p@ss".
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::optional<int> parseNumber(const std::string& text, int lowest, int highest) {
  // Digits only, so signs and spaces are rejected; five characters still admit 65535 and keep
  // atoi() within int.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::atoi(text.c_str());
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

RedisReply copied(const redisReply* reply) {
  RedisReply out;
  switch (reply->type) {
    case REDIS_REPLY_INTEGER:
      out.kind = RedisReply::Kind::Integer;
      out.integer = reply->integer;
      break;
    case REDIS_REPLY_STRING:
      out.kind = RedisReply::Kind::Text;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_STATUS:
      out.kind = RedisReply::Kind::Status;
      out.text.assign(reply->str, reply->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.kind = RedisReply::Kind::Array;
      for (std::size_t i = 0; i < reply->elements; ++i) out.elements.push_back(copied(reply->element[i]));
      break;
    // Nil and reply types without a case keep the default Kind::Nil. So does an error nested in an
    // array, since adopt() checks only the outermost reply.
    default:
      break;
  }
  return out;
}

// Takes ownership of a hiredis reply; an error reply becomes an Error.
Result<RedisReply> adopt(void* raw) {
  // raw must not be null; both callers test it first.
  auto* reply = static_cast<redisReply*>(raw);
  if (reply->type == REDIS_REPLY_ERROR) {
    Error error = busError(std::string("refused: ") + std::string(reply->str, reply->len));
    freeReplyObject(reply);
    return error;
  }
  RedisReply out = copied(reply);
  freeReplyObject(reply);
  return out;
}

}  // namespace

bool isRedisUrl(const std::string& text) { return text.starts_with("redis://"); }

Result<RedisEndpoint> parseRedisUrl(const std::string& url) {
  if (!isRedisUrl(url)) return busError("URL must start with redis://");
  RedisEndpoint endpoint;
  std::string rest = url.substr(8);
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) {
    const std::string path = rest.substr(slash + 1);
    if (!path.empty()) {
      auto database = parseNumber(path, 0, 15);
      if (!database) return busError("URL names an invalid database number");
      endpoint.database = *database;
    }
  }
  std::string hostPort = authority;
  // Searching from the right lets a password hold a plain '@'. Credentials without a colon are a
  // username alone; ":secret" is a password alone.
  if (const auto at = authority.rfind('@'); at != std::string::npos) {
    const std::string credentials = authority.substr(0, at);
    hostPort = authority.substr(at + 1);
    const auto colon = credentials.find(':');
    endpoint.username = percentDecoded(credentials.substr(0, colon));
    if (colon != std::string::npos) endpoint.password = percentDecoded(credentials.substr(colon + 1));
  }
  // "[::1]:6379", "host:6379", "host"
  std::string portText;
  // An IPv6 address needs its brackets, as a bare one would be cut at its last colon. In
  // "[::1]:6379" close is 4, the port text starts at 6 and the host is the 3 characters from 1.
  if (hostPort.starts_with("[")) {
    const auto close = hostPort.find(']');
    if (close == std::string::npos) return busError("URL has an unclosed [ in its host");
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return busError("URL has text after its host");
      portText = hostPort.substr(close + 2);
    }
    hostPort = hostPort.substr(1, close - 1);
  } else if (const auto colon = hostPort.rfind(':'); colon != std::string::npos) {
    portText = hostPort.substr(colon + 1);
    hostPort = hostPort.substr(0, colon);
  }
  if (!portText.empty()) {
    auto port = parseNumber(portText, 1, 65535);
    if (!port) return busError("URL names an invalid port");
    endpoint.port = *port;
  }
  if (!hostPort.empty()) endpoint.host = hostPort;
  return endpoint;
}

Result<std::unique_ptr<RedisConnection>> RedisConnection::connect(const RedisEndpoint& endpoint,
                                                                   std::chrono::milliseconds timeout) {
  // Whole seconds plus microseconds: 2500 ms becomes 2 s and 500000 us.
  const timeval limit{static_cast<time_t>(timeout.count() / 1000), static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
  redisContext* context = redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port, limit);
  if (context == nullptr) return busError("connect: out of memory");
  if (context->err != 0) {
    Error error = busError(std::string("connect to ") + endpoint.host + ":" + std::to_string(endpoint.port) + ": " +
                           context->errstr);
    redisFree(context);
    return error;
  }
  // From here the connection owns the context, so the early returns below free it through the
  // destructor.
  std::unique_ptr<RedisConnection> connection(new RedisConnection(context));
  // Replies wait no longer than the connect did; pushes on a subscriber wait forever.
  redisSetTimeout(context, limit);
  // Sign-in comes before SELECT, which a server that demands a password would refuse. Without a
  // password no AUTH is sent, even if a username is set.
  if (!endpoint.password.empty()) {
    std::vector<std::string> auth{"AUTH"};
    if (!endpoint.username.empty()) auth.push_back(endpoint.username);
    auth.push_back(endpoint.password);
    if (auto signedIn = connection->command(auth); !signedIn) return busError("sign-in refused");
  }
  if (endpoint.database != 0) {
    if (auto selected = connection->command({"SELECT", std::to_string(endpoint.database)}); !selected) {
      return selected.error();
    }
  }
  return connection;
}

RedisConnection::~RedisConnection() { redisFree(context_); }

// A command that the server refuses leaves err at 0, so the connection stays in use after it.
bool RedisConnection::healthy() const { return context_->err == 0; }

Error RedisConnection::failure(const std::string& what) const {
  return busError(what + ": " + (context_->err != 0 ? context_->errstr : "no reply"));
}

Result<RedisReply> RedisConnection::command(const std::vector<std::string>& arguments) {
  auto replies = pipeline({arguments});
  if (!replies) return replies.error();
  return std::move(replies.value().front());
}

Result<std::vector<RedisReply>> RedisConnection::pipeline(const std::vector<std::vector<std::string>>& commands) {
  for (const auto& arguments : commands) {
    std::vector<const char*> values;
    std::vector<std::size_t> lengths;
    for (const auto& argument : arguments) {
      values.push_back(argument.data());
      lengths.push_back(argument.size());
    }
    if (redisAppendCommandArgv(context_, static_cast<int>(values.size()), values.data(), lengths.data()) != REDIS_OK) {
      return failure("send");
    }
  }
  std::vector<RedisReply> replies;
  std::optional<Error> refused;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    if (redisGetReply(context_, &raw) != REDIS_OK || raw == nullptr) return failure("reply");
    auto reply = adopt(raw);
    // The loop goes on after a refusal, because replies left unread would be taken for the answers
    // to later commands. The empty entry keeps positions aligned; the first refusal becomes the
    // result although the other commands were sent too.
    if (!reply) {
      if (!refused) refused = reply.error();
      replies.emplace_back();
    } else {
      replies.push_back(std::move(reply).value());
    }
  }
  if (refused) return *refused;
  return replies;
}

Result<RedisReply> RedisConnection::nextPush() {
  // A zero timeval means no limit; with one, a quiet channel would end in a timeout error.
  redisSetTimeout(context_, timeval{0, 0});
  void* raw = nullptr;
  if (redisGetReply(context_, &raw) != REDIS_OK || raw == nullptr) return failure("subscription");
  return adopt(raw);
}

// Ends the traffic but leaves the descriptor open: the blocked read returns, and freeing the
// context stays with the destructor.
void RedisConnection::shutdown() { ::shutdown(context_->fd, SHUT_RDWR); }

}  // namespace quorvex::relay
