/*
 * Runs the relay's command line as a separate process and judges it by exit code and printed text
 * alone. Most tests pass an argument string, and where needed standard input, to runRelayCli, with
 * a database path in a temporary directory that lasts as long as the test. The refusal tests also
 * search the output for the secret or password they passed in. The last test forks and executes
 * the relay itself, because it has to signal the process while it is serving.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/fixtures/temp_dir.hpp"
#include "tests/relay/relay_test_support.hpp"

namespace quorvex::relay::testing {
namespace {

TEST(RelayCommandLine, EveryCommandExplainsItself) {
  struct Case {
    const char* arguments;
    const char* mentions;
  };
  for (const Case& c : {Case{"--help", "account add"}, Case{"serve --help", "--public-url"},
                        Case{"account add --help", "standard input"}, Case{"account list --help", "--db"},
                        Case{"account remove --help", "--email"}}) {
    // Asking for help counts as success, so exit code 0 is required as well as the expected word
    // in the text.
    const CliRun run = runRelayCli(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.out.find(c.mentions), std::string::npos) << c.arguments << " does not mention " << c.mentions;
  }
}

TEST(RelayCommandLine, RefusesWhatItCannotUse) {
  quorvex::testing::TempDir dir;
  // The leading space lets the option be appended straight to a command; the other option strings
  // in these tests are built the same way.
  const std::string db = " --db " + (dir / "relay.db").string();
  struct Case {
    std::string arguments;
    std::string input;
  };
  // The cases run from no command at all, an unknown command and an unknown option to unusable
  // values. `account add` without an e-mail is given a longer password on standard input, so that
  // the password's length is not what gets it refused.
  for (const Case& c : {Case{"", ""}, Case{"frobnicate", ""}, Case{"serve --bogus 1", ""},
                        Case{"serve --listen nonsense" + db, ""}, Case{"account add" + db, "long enough"},
                        Case{"account add --email a@example.com" + db, "short"},
                        Case{"account remove --email nobody@example.com" + db, ""}}) {
    EXPECT_NE(runRelayCli(c.arguments, c.input).exitCode, 0) << "accepted: " << c.arguments;
  }
}

TEST(RelayCommandLine, TurnSettingsMustFitTogetherAndNeverEchoTheSecret) {
  quorvex::testing::TempDir dir;
  const std::string db = " --db " + (dir / "relay.db").string();
  const std::string secret = "never-print-this-7f3a";
  // In order: a URL without a secret, a secret without a URL, a scheme other than turn:, a secret
  // file that does not exist, and a credential lifetime of 5. The first and fourth contain no
  // secret text, so for them only the exit code tells anything.
  for (const std::string& turn :
       {std::string(" --turn-url turn:turn.example.org:3478"), " --turn-secret " + secret,
        " --turn-url stun:turn.example.org:3478 --turn-secret " + secret,
        " --turn-url turn:turn.example.org --turn-secret-file " + (dir / "missing").string(),
        " --turn-url turn:turn.example.org --turn-secret " + secret + " --turn-credential-lifetime 5"}) {
    const CliRun run = runRelayCli("serve" + turn + db);
    EXPECT_NE(run.exitCode, 0) << "accepted:" << turn;
    EXPECT_EQ(run.out.find(secret), std::string::npos) << "the secret was printed";
  }
}

TEST(RelayCommandLine, SharedDatabaseAndBusSettingsMustFitTogetherAndNeverEchoPasswords) {
  quorvex::testing::TempDir dir;
  const std::string password = "never-print-this-9c1d";
  // Nothing listens on port 9: every connection attempt fails at once.
  const std::string postgres = " --db postgresql://relay:" + password + "@127.0.0.1:9/quorvex";
  // The same password sits in both URLs, so one search of the output covers the database and the
  // bus.
  const std::string redis = " --bus redis://:" + password + "@127.0.0.1:9";
  const std::string secretFile = (dir / "relay-secret").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the relay process reads it.
  std::ofstream(secretFile) << "c2EeebS3KGLeM1PkeG4dSZIeAYTdg8BldhJ5XBOlT6ZnkW==\n";
  const std::string secret = " --secret-file " + secretFile;
  struct Case {
    const char* what;
    std::string arguments;
  };
  // Apart from the fault named in `what`, the serve cases carry the options they need, so that the
  // refusal comes from that fault: the presence case, for instance, has database, secret file and
  // bus, and only the value 1 is below two seconds.
  for (const Case& c : {Case{"PostgreSQL without a shared secret file", "serve" + postgres},
                        Case{"a bus beside an SQLite file", "serve" + redis + " --db " + (dir / "relay.db").string()},
                        Case{"a bus URL that is not redis://", "serve" + postgres + secret + " --bus http://127.0.0.1:9"},
                        Case{"a presence time-to-live under two seconds", "serve" + postgres + secret + redis +
                                                                             " --presence-ttl 1"},
                        Case{"a database nobody answers at", "serve --listen 127.0.0.1:0" + postgres + secret},
                        Case{"an account command on that database", "account list" + postgres},
                        // libpq quotes a password with a bare "%" in its error text.
                        Case{"a password with a bare percent sign", "account list --db postgresql://relay:" + password +
                                                                       "%zz@127.0.0.1:9/quorvex"},
                        Case{"a misspelt option", "serve --databse=postgresql://relay:" + password + "@127.0.0.1:9/q"},
                        Case{"a misspelt option before the URL", "account list --databse postgresql://relay:" +
                                                                     password + "@127.0.0.1:9/q"}}) {
    const CliRun run = runRelayCli(c.arguments);
    EXPECT_NE(run.exitCode, 0) << "accepted " << c.what;
    // This matters most for the misspelt options and the bare percent sign, where an error message
    // that quotes the argument would carry the whole URL, password included.
    EXPECT_EQ(run.out.find(password), std::string::npos) << "a password was printed for " << c.what << ": " << run.out;
  }
}

TEST(RelayCommandLine, AccountsAreAddedListedAndRemoved) {
  quorvex::testing::TempDir dir;
  const std::string db = " --db " + (dir / "relay.db").string();
  // The single quotes keep "Ada L" together as one argument. The password goes in on standard
  // input and not among the arguments.
  const CliRun added = runRelayCli("account add --email Ada@Example.com --display-name 'Ada L'" + db, "s3cret-pass");
  ASSERT_EQ(added.exitCode, 0) << added.out;
  EXPECT_NE(added.out.find("ada@example.com"), std::string::npos) << "e-mail is not stored in lower case";

  EXPECT_NE(runRelayCli("account add --email ada@example.com" + db, "another-pass").exitCode, 0)
      << "a second account with the same e-mail was created";

  const CliRun listed = runRelayCli("account list" + db);
  EXPECT_EQ(listed.exitCode, 0);
  // The listing separates e-mail and display name with a tab.
  EXPECT_NE(listed.out.find("ada@example.com\tAda L"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("s3cret"), std::string::npos) << "the password shows up in the listing";

  EXPECT_EQ(runRelayCli("account remove --email ada@example.com" + db).exitCode, 0);
  // With no accounts left, the listing must be entirely empty, without a heading or a notice.
  EXPECT_EQ(runRelayCli("account list" + db).out, "");
}

TEST(RelayCommandLine, ServeStartsOnAFreshDatabaseAndStopsOnSigterm) {
  quorvex::testing::TempDir dir;
  int output[2];
  // The child's standard output goes into this pipe, so the test can wait for the banner instead
  // of sleeping for a guessed time.
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    // The test does not create the "fresh" directory, so serve has to make it along with the
    // database.
    const std::string db = (dir / "fresh" / "relay.db").string();
    // Port 0 lets the system pick a free port, which keeps parallel test runs from colliding.
    execl(QUORVEX_RELAY_EXE, QUORVEX_RELAY_EXE, "serve", "--listen", "127.0.0.1:0", "--db", db.c_str(), nullptr);
    // Reached only if execl fails. `_exit` ends the forked copy without running the test program's
    // exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  // The parent must drop its own write end. Otherwise the pipe would never report end of file if
  // the child died early, and the read loop would hang.
  close(output[1]);
  std::string banner;
  // The loop reads one byte at a time and stops as soon as "signaling URL" is complete, or at end
  // of file. The "listening on" text must therefore come earlier in the banner to be found below.
  char c;
  while (banner.find("signaling URL") == std::string::npos && read(output[0], &c, 1) == 1) banner.push_back(c);
  EXPECT_NE(banner.find("listening on 127.0.0.1:"), std::string::npos) << banner;

  // Sent only after the banner has been read, when start-up has got far enough for a clean stop to
  // be expected.
  kill(child, SIGTERM);
  int status = 0;
  // The read end stays open until the child has ended, so anything it prints while stopping does
  // not hit a closed pipe.
  waitpid(child, &status, 0);
  close(output[0]);
  // A process killed by the signal itself fails WIFEXITED. Serve has to catch SIGTERM and exit by
  // itself with code 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "serve did not stop cleanly on SIGTERM";
}

}  // namespace
}  // namespace quorvex::relay::testing
