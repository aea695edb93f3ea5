// The domain claim every DDS test and benchmark takes: exclusive across the
// processes of this machine, kept by a child that inherited it, and always
// an id the middleware takes other than the demo's 0.
//
// Other tests claim from the same pool while these run, so the checks only
// ever ask that an id held here is not handed out again, never that a
// given free id is.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/dds_env.h"

namespace {

bool in_range(int32_t domain) { return domain >= 1 && domain <= 230; }

// A forked child that claims a domain from preferred, reports it and holds
// it until destroyed.
class ClaimingChild {
 public:
  explicit ClaimingChild(int32_t preferred) {
    int report[2], hold[2];
    if (pipe(report) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(hold[1]);
      const int32_t domain = zomlet_test::claim_domain(preferred);
      if (write(report[1], &domain, sizeof domain) != sizeof domain) _exit(1);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(report[1]);
    close(hold[0]);
    hold_ = hold[1];
    if (pid_ > 0 && read(report[0], &domain_, sizeof domain_) != sizeof domain_) domain_ = -1;
    close(report[0]);
  }
  ~ClaimingChild() {
    if (hold_ >= 0) close(hold_);
    int status;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  ClaimingChild(const ClaimingChild&) = delete;
  ClaimingChild& operator=(const ClaimingChild&) = delete;

  bool started() const { return pid_ > 0 && domain_ >= 0; }
  int32_t domain() const { return domain_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  int32_t domain_ = -1;
};

TEST(DomainClaim, AnotherProcessClaimIsNotHandedOut) {
  const ClaimingChild child(117);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(in_range(child.domain()));
  const int32_t mine = zomlet_test::claim_domain(child.domain());
  EXPECT_TRUE(in_range(mine)) << mine;
  EXPECT_NE(mine, child.domain());
  zomlet_test::release_domain(mine);
}

TEST(DomainClaim, ProgramStartedByTheClaimerKeepsTheClaimAfterItsRelease) {
  const int32_t domain = zomlet_test::claim_domain(58);
  ASSERT_TRUE(in_range(domain));
  zomlet_test::ChildProcess program;  // exec'd, as the tests start the demo and the peers
  // Its line comes after the exec, when descriptors closed on exec are gone.
  ASSERT_TRUE(program.start("/bin/sh", {"-c", "echo running; exec cat"}));
  ASSERT_TRUE(program.wait_for_line("running"));
  zomlet_test::release_domain(domain);
  const int32_t again = zomlet_test::claim_domain(domain);
  EXPECT_TRUE(in_range(again)) << again;
  EXPECT_NE(again, domain) << "the program, still running on it, lost the domain";
  zomlet_test::release_domain(again);
}

TEST(DomainClaim, EveryPreferredIdYieldsAnIdOfTheRange) {
  // The ends and beyond: 230 wraps to 1 when taken, never to 0 or 231.
  const int32_t held = zomlet_test::claim_domain(230);
  ASSERT_TRUE(in_range(held));
  struct Case {
    int32_t preferred;
    const char* why;
  } const cases[] = {
      {230, "the last id, or past it when taken"},
      {0, "the demo's domain is never handed out"},
      {-1, "below the range"},
      {231, "the first id the middleware refuses"},
      {100000, "far beyond"},
  };
  for (const Case& c : cases) {
    const int32_t domain = zomlet_test::claim_domain(c.preferred);
    EXPECT_TRUE(in_range(domain)) << c.preferred << ": " << c.why << " -> " << domain;
    EXPECT_NE(domain, held) << c.preferred << ": " << c.why;
    zomlet_test::release_domain(domain);
  }
  zomlet_test::release_domain(held);
}

TEST(DomainClaim, TestDomainIsClaimedOnceAndKeptForTheTest) {
  const int32_t domain = zomlet_test::test_domain_id();
  ASSERT_TRUE(in_range(domain));
  EXPECT_EQ(zomlet_test::test_domain_id(), domain);
  const int32_t other = zomlet_test::claim_domain(domain);
  EXPECT_NE(other, domain) << "the test's domain is not held";
  zomlet_test::release_domain(other);
}

}  // namespace
