/*
 * Drives PIN setup, challenge and proof checking through a real store on temporary files with a
 * movable clock. A test sets a PIN, takes a nonce from a challenge, computes the viewer's proof
 * from the same salt and iteration count, and hands both back to the store. The outcomes show how
 * many tries remain and how long a lockout lasts, and the stored state shows what was recorded.
 * Later tests cover damaged and legacy keys, PIN input rules and the limits on challenge values.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/protocol/base64.hpp"
#include "common/protocol/pin_proof.hpp"
#include "store_fixture.hpp"
#include "tests/fixtures/openssl_cli.hpp"

namespace quorvex::host {
namespace {

using testing::StoreFixture;

// The proof is computed over the session and both fingerprints, so these must match between
// proofFor and the verify call for a proof to succeed.
constexpr const char* kSession = "sess_1";
constexpr const char* kViewerFp = "sha-256 AA:BB";
constexpr const char* kHostFp = "sha-256 CC:DD";

// A viewer answering the store's challenge for this PIN.
std::string proofFor(HostIdentityStore& store, const std::string& pin, const std::string& nonce,
                     const std::string& hostFp = kHostFp) {
  // This challenge is used just for its salt and iteration count. Its own fresh nonce is ignored
  // in favour of the one passed in, which the caller also gives to the verify call.
  const auto challenge = store.makePinChallenge();
  return computeScramV2PinProof(hostFp, challenge->iterations, nonce, challenge->saltBase64, kSession, pin, kViewerFp)
      .value();
}

// Starts each test with a configured PIN, one nonce and a well-formed proof for a different PIN.
// The nonce is reused for all answers in a test, since the verify call takes it as an argument.
class PinVerifier : public ::testing::Test {
 protected:
  void SetUp() override {
    store = fixture.open();
    ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
    nonce = store->makePinChallenge()->nonceBase64;
    wrongProof = proofFor(*store, "000000", nonce);
  }

  PinVerifyOutcome answer(const std::string& proof) {
    return store->verifyScramV2PinResponse(nonce, kSession, kViewerFp, kHostFp, proof);
  }

  // Declared before the store so that it is destroyed after it: the store's clock callback reads
  // the fixture.
  StoreFixture fixture;
  std::unique_ptr<HostIdentityStore> store;
  std::string nonce;
  std::string wrongProof;
};

TEST_F(PinVerifier, CorrectProofUnlocksAndResetsTheCounter) {
  // The two numbers are the tries left and the lockout in seconds. Five tries are allowed before
  // the first lockout, so one failure leaves 4 and starts no lockout.
  EXPECT_EQ(answer(wrongProof), PinVerifyOutcome::failed(4, 0));
  EXPECT_EQ(answer(wrongProof), PinVerifyOutcome::failed(3, 0));
  EXPECT_EQ(answer(proofFor(*store, "482913", nonce)), PinVerifyOutcome::unlocked());
  EXPECT_EQ(store->state().failedPinAttempts, 0);
  // Back at 4 rather than 2, which proves that the success cleared the two earlier failures.
  EXPECT_EQ(answer(wrongProof), PinVerifyOutcome::failed(4, 0));
}

TEST_F(PinVerifier, RightPinWithARelaySubstitutedFingerprintNeverUnlocks) {
  // The proof is right for the PIN but was computed over another host fingerprint. It fails like
  // any wrong proof and costs a try.
  EXPECT_EQ(answer(proofFor(*store, "482913", nonce, "sha-256 EE:FF")), PinVerifyOutcome::failed(4, 0));
}

TEST_F(PinVerifier, LockoutScheduleAcrossFailures) {
  // Each row: seconds to wait before this failure, and what it must answer.
  struct Step {
    std::int64_t waitBefore;
    PinVerifyOutcome expected;
  };
  // Waits equal the previous lockout exactly, so an attempt is accepted in the very second the
  // lockout ends. The count of failures runs on across lockouts: the 5th brings 60 seconds, the
  // 10th to 14th bring 900 each, and from the 15th on it is 3600. Failures 6 to 9 count down from
  // 4 to 1 again.
  const Step kSchedule[] = {
      {0, PinVerifyOutcome::failed(4, 0)},   {0, PinVerifyOutcome::failed(3, 0)},
      {0, PinVerifyOutcome::failed(2, 0)},   {0, PinVerifyOutcome::failed(1, 0)},
      {0, PinVerifyOutcome::failed(0, 60)},  // 5th
      {60, PinVerifyOutcome::failed(4, 0)},  // 6th, after the lockout, starts none
      {0, PinVerifyOutcome::failed(3, 0)},   {0, PinVerifyOutcome::failed(2, 0)},
      {0, PinVerifyOutcome::failed(1, 0)},
      {0, PinVerifyOutcome::failed(0, 900)},   // 10th
      {900, PinVerifyOutcome::failed(0, 900)}, {900, PinVerifyOutcome::failed(0, 900)},
      {900, PinVerifyOutcome::failed(0, 900)}, {900, PinVerifyOutcome::failed(0, 900)},  // 14th
      {900, PinVerifyOutcome::failed(0, 3600)},   // 15th
      {3600, PinVerifyOutcome::failed(0, 3600)},  // and every later one
  };
  int failure = 0;
  for (const Step& step : kSchedule) {
    ++failure;
    // The clock has to move before the answer; otherwise the attempt would be refused as locked
    // out and not counted.
    fixture.now += step.waitBefore;
    EXPECT_EQ(answer(wrongProof), step.expected) << "failure " << failure;
  }
}

TEST_F(PinVerifier, LockoutRefusesEvenACorrectProofAndSurvivesARestart) {
  // The fifth failure starts a lockout of 60 seconds, so 30 seconds later 30 remain.
  for (int i = 0; i < 5; ++i) answer(wrongProof);
  fixture.now += 30;
  EXPECT_EQ(answer(proofFor(*store, "482913", nonce)), PinVerifyOutcome::lockedOut(30));
  EXPECT_EQ(store->pinLockoutRemainingSeconds(fixture.now), 30);
  EXPECT_EQ(store->state().failedPinAttempts, 5) << "a refused proof records nothing";

  // Opens a second store on the same directory, which knows the lockout only through what the
  // first one saved.
  auto restarted = fixture.open();
  EXPECT_EQ(restarted->verifyScramV2PinResponse(nonce, kSession, kViewerFp, kHostFp, wrongProof),
            PinVerifyOutcome::lockedOut(30));
  // Now 60 seconds have passed since the fifth failure and the remaining time is exactly 0, so a
  // correct proof is judged again.
  fixture.now += 30;
  EXPECT_EQ(restarted->pinLockoutRemainingSeconds(fixture.now), 0);
  EXPECT_EQ(restarted->verifyScramV2PinResponse(nonce, kSession, kViewerFp, kHostFp, proofFor(*restarted, "482913", nonce)),
            PinVerifyOutcome::unlocked());
}

TEST_F(PinVerifier, MalformedProofsCountAsFailures) {
  const std::pair<const char*, std::string> kCases[] = {
      {"31 bytes", encodeBase64(Bytes(31, 1))},
      {"33 bytes", encodeBase64(Bytes(33, 1))},
      {"not Base64", "%%%"},
      {"empty", ""},
  };
  // Four bad proofs take it from 4 down to 1, one step short of the lockout. A proof that cannot
  // be decoded, or has a length other than 32 bytes, costs as much as a wrong one.
  std::int64_t expectedRemaining = 4;
  for (const auto& [what, proof] : kCases) {
    EXPECT_EQ(answer(proof), PinVerifyOutcome::failed(expectedRemaining--, 0)) << what;
  }
  fixture.now += 100;
  // The proof was made for the real nonce while the call presents an empty one. Just the kind is
  // compared, which leaves the remaining tries and lockout length open.
  EXPECT_EQ(store->verifyScramV2PinResponse("", kSession, kViewerFp, kHostFp, proofFor(*store, "482913", nonce)).kind,
            PinVerifyOutcome::Kind::failed)
      << "an empty channel binding never unlocks";
}

TEST(PinVerifierDamaged, UnusableStoredKeyNeverUnlocksAndNeverLocksOut) {
  StoreFixture fixture;
  auto store = fixture.open();
  ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
  // Sixteen bytes are too short for a stored key, which is a 32-byte SHA-256 value.
  store->update([](HostPersistedState& state) { state.pinStoredKeyBase64 = encodeBase64(Bytes(16, 9)); });
  const std::string nonce = store->makePinChallenge()->nonceBase64;
  const std::string proof = proofFor(*store, "482913", nonce);
  // Seven rounds go past the five failures that would normally lock. The answer names 60 seconds
  // each time, yet no failure is counted and no lockout is stored, because the fault lies in the
  // stored key and not in the viewer's proof.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(store->verifyScramV2PinResponse(nonce, kSession, kViewerFp, kHostFp, proof), PinVerifyOutcome::failed(0, 60));
  }
  EXPECT_EQ(store->state().failedPinAttempts, 0);
  EXPECT_EQ(store->pinLockoutRemainingSeconds(fixture.now), 0);
}

TEST(PinVerifierLegacy, LegacyVerifierStillVerifies) {
  StoreFixture fixture;
  const Bytes salt(16, 3);
  // The old form keeps the derived key itself, where the current form keeps its SHA-256.
  const Bytes saltedKey = *derivePinKey("482913", salt, 120000);
  auto store = fixture.open();
  // Changing the open store skips the conversion done at load, so the verifier has to be usable as
  // it stands.
  store->update([&](HostPersistedState& state) {
    state.pinSaltBase64 = encodeBase64(salt);
    state.pinStoredKeyBase64.reset();
    state.pinVerifierBase64 = encodeBase64(saltedKey);
  });
  const std::string nonce = store->makePinChallenge()->nonceBase64;
  EXPECT_EQ(store->verifyScramV2PinResponse(nonce, kSession, kViewerFp, kHostFp, proofFor(*store, "482913", nonce)),
            PinVerifyOutcome::unlocked());
}

TEST(PinSetting, AcceptsSixDigitsOfAnyScriptAfterTrimming) {
  struct Case {
    const char* pin;
    bool accepted;
  };
  // Length is counted in characters, not bytes: the Arabic-Indic row has 12 bytes and the
  // full-width row 18, and both hold six digits. The last row is the reverse, six bytes that are
  // not valid UTF-8. Trimming works at the ends only, so a space inside still fails.
  const Case kCases[] = {
      {"123456", true},
      {"  123456\n", true},
      {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6", true},        // Arabic-Indic digits
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96", true},  // full-width digits
      {"12345", false},
      {"1234567", false},
      {"12a456", false},
      {"12 456", false},
      {"", false},
      {"\xff\xfe\x31\x32\x33\x34", false},  // not UTF-8
  };
  for (const Case& c : kCases) {
    // A new store per row keeps a PIN accepted earlier from hiding a rejected one that was stored
    // after all.
    StoreFixture fixture;
    auto store = fixture.open();
    const auto result = store->configureSixDigitPin(c.pin);
    EXPECT_EQ(result.ok(), c.accepted) << c.pin;
    if (!c.accepted) {
      EXPECT_EQ(result.error(), (Error{"QuorvexHost", 1002, "보안 PIN은 숫자 6자리여야 합니다."}));
      EXPECT_FALSE(store->state().hasPinConfigured());
    }
  }
}

TEST(PinSetting, StoresOnlySaltAndStoredKeyAndClearsTheLockout) {
  StoreFixture fixture;
  auto store = fixture.open();
  // Leaves a raised counter, a lockout and a legacy verifier behind, so the test can see that
  // setting a PIN clears each of them.
  store->update([](HostPersistedState& state) {
    state.failedPinAttempts = 12;
    state.pinLockoutUntilEpoch = 1'800'000'000;
    state.pinVerifierBase64 = "bGVnYWN5";
  });
  ASSERT_TRUE(store->configureSixDigitPin(" 482913 ").ok());
  const HostPersistedState state = store->state();
  EXPECT_EQ(state.failedPinAttempts, 0);
  EXPECT_EQ(state.pinLockoutUntilEpoch, 0);
  EXPECT_FALSE(state.pinVerifierBase64.has_value());
  EXPECT_EQ(state.pinIterations, 120000);
  const Bytes salt = *decodeBase64(*state.pinSaltBase64);
  ASSERT_EQ(salt.size(), 16u);
  // Repeats the derivation with OpenSSL: PBKDF2-SHA256 over the trimmed digits with 120000 rounds
  // and 32 bytes of output, then SHA-256. A match also proves that the spaces around the PIN did
  // not enter the key.
  const Bytes expectedStoredKey =
      testing::OpensslCli::sha256(testing::OpensslCli::pbkdf2Sha256(bytesOf("482913"), salt, 120000, 32));
  EXPECT_EQ(state.pinStoredKeyBase64, encodeBase64(expectedStoredKey));

  // In memory the state has the stored key, but the plain state file must carry the salt alone.
  const auto onDisk = nlohmann::json::parse(fixture.read(fixture.stateFile()));
  EXPECT_FALSE(onDisk.contains("pinStoredKeyBase64"));
  EXPECT_EQ(onDisk["pinSaltBase64"], *state.pinSaltBase64);
}

TEST(PinChallenge, CarriesStoredSaltFreshNonceAndClampedIterations) {
  StoreFixture fixture;
  auto store = fixture.open();
  EXPECT_FALSE(store->makePinChallenge().has_value()) << "no PIN, no challenge";
  ASSERT_TRUE(store->configureSixDigitPin("482913").ok());
  // Two challenges in a row share the salt, which belongs to the PIN, but must differ in their
  // nonce.
  const auto first = store->makePinChallenge();
  const auto second = store->makePinChallenge();
  EXPECT_EQ(first->saltBase64, store->state().pinSaltBase64);
  EXPECT_EQ(first->nonceBase64.size(), 32u);
  EXPECT_NE(first->nonceBase64, second->nonceBase64);
  EXPECT_EQ(first->iterations, 120000);

  // Pairs of stored and sent iteration counts. Only the upper limit acts here: 700000 is sent as
  // 600000, while 100000 passes unchanged although a load would raise it to 120000.
  const std::pair<std::int64_t, std::int64_t> kClamps[] = {{700000, 600000}, {600000, 600000}, {100000, 100000}};
  for (const auto& [stored, carried] : kClamps) {
    // The init capture gives the lambda an ordinary variable, as capturing a structured binding
    // directly is not allowed before C++20.
    store->update([stored = stored](HostPersistedState& state) { state.pinIterations = stored; });
    EXPECT_EQ(store->makePinChallenge()->iterations, carried);
  }
}

}  // namespace
}  // namespace quorvex::host
