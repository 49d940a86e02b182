#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"

struct redisContext;

namespace quorvex::relay {

// Where the bus lives: redis://[[user]:password@]host[:port][/db].
struct RedisEndpoint {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string username;
  std::string password;
  int database = 0;
};

Result<RedisEndpoint> parseRedisUrl(const std::string& url);
bool isRedisUrl(const std::string& text);

// One reply, copied out of hiredis.
struct RedisReply {
  enum class Kind { Nil, Integer, Text, Status, Array };
  Kind kind = Kind::Nil;
  long long integer = 0;
  std::string text;
  std::vector<RedisReply> elements;
};

// One blocking connection. Not thread-safe: one user at a time. Arguments travel as
// separate binary-safe values, never spliced into a command line.
class RedisConnection {
 public:
  static Result<std::unique_ptr<RedisConnection>> connect(const RedisEndpoint& endpoint,
                                                          std::chrono::milliseconds timeout);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  Result<RedisReply> command(const std::vector<std::string>& arguments);
  // Sends every command, then reads every reply: one round trip for the lot.
  Result<std::vector<RedisReply>> pipeline(const std::vector<std::vector<std::string>>& commands);
  // The next reply that the server pushes (a subscribed connection); blocks.
  Result<RedisReply> nextPush();
  // Wakes a thread blocked in nextPush() from another thread; the connection is done after.
  void shutdown();
  // False after an I/O or protocol error; such a connection is replaced.
  bool healthy() const;

 private:
  explicit RedisConnection(redisContext* context) : context_(context) {}
  Error failure(const std::string& what) const;

  redisContext* context_;
};

}  // namespace quorvex::relay
