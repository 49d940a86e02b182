#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::relay {

// The service's own information pages: the landing page at "/" and the pages the apps link
// to ("/Quorvex/privacy", "/Quorvex/support"): fixed text about what this relay is, what it
// keeps and how to get help.
struct ServiceInfoPage {
  std::string title;
  std::string content;  // HTML inside the page's frame
};

std::optional<ServiceInfoPage> serviceInfoPage(std::string_view path);

}  // namespace quorvex::relay
