#pragma once

#include <string>

#include <boost/beast/http.hpp>

namespace quorvex::relay {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Everything a handler may know about the caller besides the request itself.
struct ClientInfo {
  std::string address;
  bool secure = false;
};

}  // namespace quorvex::relay
