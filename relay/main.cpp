/*
 * Passes the arguments and standard streams to runRelayCommandLine and returns its result as exit
 * code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "relay/relay_command_line.hpp"

int main(int argc, char** argv) {
  return quorvex::relay::runRelayCommandLine(std::vector<std::string>(argv, argv + argc), std::cin, std::cout,
                                             std::cerr);
}
