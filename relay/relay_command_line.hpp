#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quorvex::relay {

// The QuorvexRelay command line: "serve" and the "account" admin subcommands.
// Answers the process exit code.
int runRelayCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err);

}  // namespace quorvex::relay
