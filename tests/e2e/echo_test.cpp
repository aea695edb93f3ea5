// zomlet-ls --echo against a plain Cyclone application with idlc's types in
// a process of its own (tests/ui/construct_writer): the samples of a topic
// as JSON lines, with the values written (unions by branch, optionals
// present and absent, arrays by index, enumerators and bitmask flags by
// name, member ids, nested keys, bounded types), --count, SIGINT, and a
// topic without a readable writer.
#include <gtest/gtest.h>
#include <signal.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_domain.h"

namespace {

// Runs the writer on the domain claimed by domain_, whose constructor also sets the environment
// the child processes inherit. zomlet-ls is given no domain argument here; it gets the domain
// through ZOMLET_CONFIG. domain_ is declared first, so it exists before writer_ and outlives it.
class E2eEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writer_.start(zomlet_test::built_program("tests/ui/construct_writer"), {std::to_string(domain_.domain())}));
    ASSERT_TRUE(writer_.wait_for_line("ready"));
  }
  // The writer stays up until it reads "done", so samples remain available for the whole test.
  void TearDown() override {
    writer_.send_line("done");
    int status = 0;
    writer_.wait_exit(&status);
  }
  // Quoted because run_command hands the text to a shell, where a space in the build path would
  // split it.
  std::string ls() const { return "'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "'"; }
  // The JSON objects of --echo's output, one per line.
  std::vector<YAML::Node> echo(const std::string& topic, int count, int* status) {
    std::string output;
    *status = e2e::run_command(ls() + " --echo " + topic + " --count " + std::to_string(count) + " --wait 30", &output);
    std::vector<YAML::Node> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      YAML::Node node;
      // The YAML parser serves as the JSON reader. A line that does not parse is reported and
      // still adds an empty node, so the size of the result equals the number of lines printed.
      EXPECT_NO_THROW(node = YAML::Load(line)) << line;
      lines.push_back(node);
    }
    return lines;
  }

  e2e::E2eDomain domain_;
  zomlet_test::ChildProcess writer_;
};

TEST_F(E2eEcho, PrintsEachConstructsSamplesAsJsonLines) {
  int status = -1;
  std::vector<YAML::Node> unions = echo("construct_UnionsFinal", 2, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(unions.size(), 2u) << "--count 2";
  const YAML::Node& u = unions[0];
  EXPECT_EQ(u["writer"].as<std::string>().size(), 35u);
  EXPECT_GT(u["source_timestamp"]["sec"].as<int64_t>(), 0);
  EXPECT_EQ(u["instance_state"].as<std::string>(), "ALIVE");
  const YAML::Node d = u["data"];
  EXPECT_EQ(d["first"]["discriminator"].as<int>(), 1);
  EXPECT_EQ(d["first"]["a"].as<int>(), 41);
  EXPECT_EQ(d["second"]["b"].as<std::string>(), "three");
  EXPECT_EQ(d["other"]["c"].as<double>(), -2.5) << "the default branch";
  EXPECT_EQ(d["none"].size(), 1u) << "no branch: the discriminator alone";
  EXPECT_EQ(d["color"]["discriminator"].as<std::string>(), "BLUE");
  EXPECT_EQ(d["color"]["p"]["y"].as<int>(), 6);
  EXPECT_EQ(d["ch"]["discriminator"].as<std::string>(), "b");
  EXPECT_EQ(d["big"]["s"][1].as<int>(), 8);
  EXPECT_EQ(d["many"][0]["b"].as<std::string>(), "three");

  std::vector<YAML::Node> optional = echo("construct_OptionalMutable", 1, &status);
  ASSERT_EQ(optional.size(), 1u);
  const YAML::Node o = optional[0]["data"];
  EXPECT_EQ(o["o1"].as<int>(), -3);
  EXPECT_TRUE(o["o2"].IsNull()) << "absent";
  EXPECT_EQ(o["s1"].as<std::string>(), "present");
  EXPECT_TRUE(o["s2"].IsNull());
  EXPECT_EQ(o["p"]["y"].as<int>(), -1);
  EXPECT_EQ(o["q"][1].as<int>(), 5);

  std::vector<YAML::Node> arrays = echo("construct_ArraysAppendable", 1, &status);
  ASSERT_EQ(arrays.size(), 1u);
  const YAML::Node a = arrays[0]["data"];
  EXPECT_EQ(a["l"][1][2].as<int>(), 13);
  EXPECT_EQ(a["c"][1][0].as<std::string>(), "BLUE");
  EXPECT_EQ(a["s"][1][1].as<std::string>(), "d\"e");
  EXPECT_EQ(a["t"][1][0]["label"].as<std::string>(), "t10");
  EXPECT_EQ(a["cube"][1][1][1].as<int>(), 4);

  std::vector<YAML::Node> bits = echo("construct_BitmasksFinal", 1, &status);
  ASSERT_EQ(bits.size(), 1u);
  const YAML::Node b = bits[0]["data"];
  ASSERT_EQ(b["s"].size(), 2u);
  EXPECT_EQ(b["s"][0].as<std::string>(), "S0");
  EXPECT_EQ(b["s"][1].as<std::string>(), "S5");
  EXPECT_EQ(b["none"].size(), 0u);
  EXPECT_EQ(b["h"][1].as<std::string>(), "H40");

  // Explicit and hashed member ids of a @mutable struct, a key in a key.
  std::vector<YAML::Node> ids = echo("construct_MutableIds", 1, &status);
  ASSERT_EQ(ids.size(), 1u);
  const YAML::Node m = ids[0]["data"];
  EXPECT_EQ(m["a"].as<int>(), 1);
  EXPECT_EQ(m["b"].as<int>(), 2);
  EXPECT_EQ(m["c"].as<std::string>(), "hashed");
  EXPECT_EQ(m["d"].as<int>(), 4);
  EXPECT_EQ(m["k"].as<int>(), 100);
  std::vector<YAML::Node> nested = echo("construct_NestedKeyFinal", 1, &status);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0]["data"]["inner"]["id"].as<int>(), 12);
  EXPECT_EQ(nested[0]["data"]["inner"]["note"].as<std::string>(), "not part of the key");
  EXPECT_EQ(nested[0]["data"]["name"].as<std::string>(), "eight");

  // Bounded strings and sequences, uint8, char, octet; int8, which idlc
  // announces as a char8: its octet 0xfb is no UTF-8 and reads \xfb, as
  // the listing writes such an octet (never the character U+00FB).
  std::vector<YAML::Node> bounded = echo("construct_Bounded", 1, &status);
  ASSERT_EQ(bounded.size(), 1u);
  const YAML::Node k = bounded[0]["data"];
  EXPECT_EQ(k["s"].as<std::string>(), "fives");
  EXPECT_EQ(k["q"][2].as<int>(), 3);
  EXPECT_EQ(k["names"][0].as<std::string>(), "abcd");
  EXPECT_EQ(k["names"][1].as<std::string>(), "");
  EXPECT_EQ(k["i8"].as<std::string>(), "\\xfb");
  EXPECT_EQ(k["u8"].as<int>(), 250);
  EXPECT_EQ(k["c"].as<std::string>(), "Z");
  EXPECT_EQ(k["o"].as<int>(), 127);
}

TEST_F(E2eEcho, StopsOnSigintAndSaysWhenNoWriterCanBeRead) {
  zomlet_test::ChildProcess echo;
  // Without --count, the signal is what should end this run. Reading one sample first proves that
  // the program is already echoing when SIGINT arrives, and status 0 shows that it exits normally
  // instead of dying from the signal.
  ASSERT_TRUE(echo.start(zomlet_test::built_program("tools/zomlet-ls/zomlet-ls"),
                         {"--echo", "construct_Bounded", "--wait", "30"}));
  std::string line;
  ASSERT_TRUE(echo.read_line(&line)) << "a first sample";
  EXPECT_NE(line.find("\"s\":\"fives\""), std::string::npos) << line;
  echo.kill_now(SIGINT);
  int status = -1;
  ASSERT_TRUE(echo.wait_exit(&status, std::chrono::milliseconds(10000)));
  EXPECT_EQ(status, 0);

  std::string output;
  // run_command collects standard output only, so 2>&1 brings the error message into the text. The
  // one-second wait keeps the failing case short, and status 4 sets it apart from a successful
  // echo.
  status = e2e::run_command(ls() + " --echo no/such/topic --wait 1 2>&1", &output);
  EXPECT_EQ(status, 4);
  EXPECT_NE(output.find("no writer on topic \"no/such/topic\" whose type could be read"), std::string::npos) << output;
}

}  // namespace
