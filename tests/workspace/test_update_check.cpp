/*
 * Tests the update check in layers: trimming and parsing version text, deciding what to report,
 * then fetching over HTTP from a loopback server. The expected kinds assume a built-in version of
 * 4.80. The asked flag matters when a transfer fails: ukFailed if set, ukNothing if not.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "support/LoopbackServer.h"
#include "workspace/UpdateCheck.h"

using test_support::LoopbackServer;
using K = TUpdateOutcome::TKind;

TEST(UpdateCheck, ShortAndParsedVersions) {
  EXPECT_EQ(ShortVersion("  4.80 alpha 1 \r\n"), "4.80");
  EXPECT_EQ(ShortVersion("4.81_beta 2"), "4.81");
  EXPECT_EQ(ShortVersion("5.0"), "5.0");
  struct Case {
    const char* text;
    bool ok;
    // Rows that must fail leave these at zero, and the loop compares them only when ok is true.
    int major = 0, minor = 0;
  } cases[] = {{"4.80", true, 4, 80}, {"4.8", true, 4, 8},     {"V4.80", true, 4, 80},
               {"v5.0", true, 5, 0},  {"4.80.1", false},       {"4", false},
               {".5", false},         {"4.x", false},          {"-4.80", false},
               {"", false},           {"4.99999999999", false}};
  for (const Case& c : cases) {
    // Starting at -1 exposes a parse that returns true without writing its outputs.
    int ma = -1, mi = -1;
    EXPECT_EQ(ParseVersion(c.text, ma, mi), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ma, c.major) << c.text;
      EXPECT_EQ(mi, c.minor) << c.text;
    }
  }
}

// Parts compare as whole numbers, not decimals: "4.8" has minor 8, which is below 80, so it counts
// as up to date. Unreadable text gives ukNothing even when asked.
TEST(UpdateCheck, DecisionAgainstTheBuiltInVersion) {
  struct Case {
    bool transferred;
    const char* remote;
    bool asked;
    K kind;
  } cases[] = {
      {true, "4.81_beta", false, K::ukNewer}, {true, "5.0", true, K::ukNewer},
      {true, "V4.80", true, K::ukUpToDate},   {true, "4.8", false, K::ukUpToDate},
      {true, "4.79\n", true, K::ukUpToDate},  {true, "4.80.2", true, K::ukNothing},
      {true, "<html>", true, K::ukNothing},   {true, "4.81\xff", true, K::ukNothing},
      {false, "", false, K::ukNothing},       {false, "", true, K::ukFailed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecideUpdate(c.transferred, c.remote, c.asked).Kind, c.kind) << c.remote;
  const TUpdateOutcome o = DecideUpdate(true, " 4.81_beta\r\n", true);
  EXPECT_EQ(o.Remote, "4.81");
  EXPECT_EQ(o.Local, "4.80");
}

TEST(UpdateCheck, AgainstALoopbackServer) {
  struct Case {
    int status;
    const char* body;
    bool asked;
    K kind;
  } cases[] = {{200, "4.90 beta\n", false, K::ukNewer}, {200, "4.80", true, K::ukUpToDate},
               {200, "garbage", true, K::ukNothing},    {404, "4.90", true, K::ukFailed},
               {404, "4.90", false, K::ukNothing},      {500, "", true, K::ukFailed}};
  for (const Case& c : cases) {
    LoopbackServer server(c.status, c.body);
    const TUpdateOutcome o = CheckForUpdateNow(server.Url("/orbis_version.txt"), c.asked);
    EXPECT_EQ(o.Kind, c.kind) << c.status << " " << c.body;
    // One request per check, so a 404 or 500 must not be retried.
    EXPECT_EQ(server.Requests(), 1);
  }
}

TEST(UpdateCheck, ABodyTooLongOrNoAnswerInTimeIsAFailure) {
  {
    // Digits without a dot would give ukNothing if they reached the parser, so ukFailed shows the
    // body was refused for its length.
    LoopbackServer server(200, std::string(100000, '4'));
    EXPECT_EQ(CheckForUpdateNow(server.Url("/v"), true).Kind, K::ukFailed);
  }
  LoopbackServer silent(-1, "");
  plat::THttpLimits quick;
  quick.ConnectTimeoutMs = 300;
  quick.ResponseTimeoutMs = 300;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckForUpdateNow(silent.Url("/v"), true, quick).Kind, K::ukFailed);
  // The bound is far above the 300 ms limits, leaving room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(CheckForUpdateNow(silent.Url("/v"), false, quick).Kind, K::ukNothing);
}

TEST(UpdateCheck, OnlyWebAddressesAreFetched) {
  // Asked is true because an unasked failure would show only as ukNothing.
  EXPECT_EQ(CheckForUpdateNow("file:///etc/hostname", true).Kind, K::ukFailed);
}
