/*
 * Turns the raw argument list into decisions and carries out none of them: which command runs, how
 * the identity store opens, and whether the line is acceptable at all. The three checks are
 * separate passes over the same list, so one argument can count in more than one of them. Nothing
 * here prints or saves; errors, the relay address and the usage text go back to the caller.
 */
#include "host_command_line.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/protocol/relay_endpoints.hpp"

namespace quorvex::host {

bool hasOption(const std::vector<std::string>& arguments, const std::string& option) {
  return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

HostCommand chooseHostCommand(const std::vector<std::string>& arguments) {
  // The order of the rows is the priority, whatever order the user typed: "--stop-daemon
  // --status-json" gives statusJson, because its row comes first.
  static const std::array<std::pair<const char*, HostCommand>, 7> kRules = {{
      {"--self-test", HostCommand::selfTest},
      {"--status-json", HostCommand::statusJson},
      {"--reset-tcc-permissions", HostCommand::resetTccPermissions},
      {"--request-screen-capture", HostCommand::requestScreenCapture},
      {"--request-accessibility", HostCommand::requestAccessibility},
      {"--stop-daemon", HostCommand::stopDaemon},
      {"--sync-auth-stdin", HostCommand::syncAuthStdin},
  }};
  for (const auto& [option, command] : kRules) {
    if (hasOption(arguments, option)) return command;
  }
  // "--daemon" and "--no-permission-prompt" have no row above, so they end here and only modify
  // how the agent runs.
  return HostCommand::agent;
}

HostCommandLineCheck checkHostCommandLine(const std::vector<std::string>& arguments) {
  // An option added to kRules must be listed here too, or it is reported as unknown.
  static const std::array<const char*, 10> kFlags = {
      "--self-test",   "--status-json",     "--reset-tcc-permissions", "--request-screen-capture",
      "--request-accessibility", "--stop-daemon", "--sync-auth-stdin", "--daemon",
      "--no-permission-prompt",  "--help"};
  HostCommandLineCheck check;
  // The scan goes on after an error, so a later "--help" is still noticed; the first error is the
  // one kept.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      check.help = true;
    } else if (argument == "--relay-url") {
      if (i + 1 >= arguments.size()) {
        if (!check.error) check.error = "option --relay-url needs an address such as http://192.168.0.10:8787";
        continue;
      }
      // Moving the index on consumes the address, so the next turn does not test it as an option.
      const std::string& typed = arguments[++i];
      // When the option is repeated, the last address replaces the earlier one.
      check.relayUrl = normalizedRelayUrl(typed);
      if (!check.relayUrl && !check.error) {
        check.error = "--relay-url '" + typed + "' is not a relay address (http:// or https://, host and port, no path)";
      }
    } else if (std::find(kFlags.begin(), kFlags.end(), argument) == kFlags.end() && !check.error) {
      check.error = "unknown option '" + argument + "'";
    }
  }
  return check;
}

// Written by hand: a new row in kRules or kFlags does not appear here by itself.
std::string hostUsageText() {
  return "Usage: QuorvexHost [--relay-url URL] [OPTION]\n"
         "Lets your own devices reach this computer: the tray agent with its settings window\n"
         "(the settings window alone where the desktop has no tray), or one command below.\n"
         "\n"
         "  --relay-url URL           keep URL (for example http://192.168.0.10:8787) as this host's relay,\n"
         "                            then go on with the other options\n"
         "  --daemon                  run the agent without tray or window\n"
         "  --no-permission-prompt    start the agent without asking for permissions\n"
         "  --status-json             print the host's status as one line of JSON\n"
         "  --stop-daemon             stop this user's running agent, then print the status\n"
         "  --sync-auth-stdin         link to an account with the JSON read from standard input\n"
         "  --request-screen-capture  check screen access, then print the status\n"
         "  --request-accessibility   check input injection (XTest), then print the status\n"
         "  --reset-tcc-permissions   check both again, then print the status\n"
         "  --self-test               run the built-in session self-test\n"
         "  -h, --help                print this text\n"
         "\n"
         "QUORVEX_RELAY_URL and QUORVEX_SIGNALING_URL, when set, win over the kept relay for one run.\n"
         "Files: ~/.config/halvern-quorvex. See QuorvexHost(1).\n";
}

StoreMode storeModeFor(const std::vector<std::string>& arguments) {
  // Tested first to agree with kRules: "--status-json --self-test" runs the self-test, so it must
  // also get the self-test store.
  if (hasOption(arguments, "--self-test")) return StoreMode::selfTest;
  if (hasOption(arguments, "--status-json") || hasOption(arguments, "--stop-daemon")) return StoreMode::readOnly;
  return StoreMode::normal;
}

}  // namespace quorvex::host
