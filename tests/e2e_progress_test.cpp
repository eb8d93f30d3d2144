// What vorlax shows on a terminal besides its answer: the progress line of a search, cleared
// before the answer, and the note on objects that no goal variable names; and that nothing of
// it is written when standard error is not a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "file_support.hpp"
#include "small_domains.hpp"
#include "terminal_support.hpp"

namespace {

namespace fs = std::filesystem;
using vorlax::testing_support::runOnTerminal;
using vorlax::testing_support::shown;
using vorlax::testing_support::slurp;
using vorlax::testing_support::TerminalRun;
using namespace vorlax::testing_support;

const std::string kNote =
    " which no goal variable names: its fields start with any value (see \"Pinning a "
    "universe\" in the README)";

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlax-terminal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    write("tank.dom", kTankDomain);
    write("tank.ser", kTankGoal);
    write("kitchen.dom", kKitchenDomain);
    write("knife.ser", kKnifeGoal);
    // The bundled solver after a pause: the first check takes that long. "slow" answers at
    // last, "dead" ends without a word, "hang" never answers.
    script("slow.sh", "sleep 1.5\nexec '" VORLAX_SOLVER_BIN "' \"$@\"\n");
    script("dead.sh", "sleep 1.5\nexit 3\n");
    script("hang.sh", "exec sleep 60\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  void script(const std::string& name, const std::string& body) {
    write(name, "#!/bin/sh\n" + body);
    fs::permissions(dir + "/" + name, fs::perms::owner_all);
  }

  TerminalRun onTerminal(const std::string& dom, const std::string& ser, const std::string& solver,
                         std::chrono::milliseconds interrupt = std::chrono::milliseconds(0)) {
    return runOnTerminal(dir, {VORLAX_BIN, dom, ser}, {"YICES_EXE=" + solver}, interrupt);
  }
  // The same run with standard error in a file: its status, and standard output and error.
  int onFile(const std::string& dom, const std::string& ser, const std::string& solver,
             std::string& out, std::string& err) {
    std::string cmd = "cd '" + dir + "' && env YICES_EXE='" + solver + "' '" VORLAX_BIN "' " + dom +
                      " " + ser + " > out.txt 2> err.txt < /dev/null";
    int raw = std::system(cmd.c_str());
    out = slurp(dir + "/out.txt");
    err = slurp(dir + "/err.txt");
    return raw;
  }

  std::string dir;
};

TEST_F(Terminal, ProgressWhileASearchRunsClearedBeforeTheAnswer) {
  const std::string slow = dir + "/slow.sh";
  TerminalRun r = onTerminal("tank.dom", "tank.ser", slow);
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.screen;
  EXPECT_EQ(r.out, "open_valve (tank)\nfill (tank,6)\n\n");
  // the line, rewritten in place while the first check waits, from half a second on
  EXPECT_TRUE(std::regex_search(r.screen, std::regex("^\rvorlax: 1 call \\([0-9]+\\.[0-9] s\\)\r")))
      << r.screen;
  EXPECT_FALSE(std::regex_search(r.screen, std::regex("\\(0\\.[0-4] s\\)"))) << r.screen;
  EXPECT_TRUE(std::regex_search(r.screen, std::regex("\rvorlax: 1 call \\(1\\.[0-9] s\\)")))
      << r.screen;
  // and then gone: the terminal shows what it showed before
  EXPECT_EQ(shown(r.screen), "") << r.screen;
  EXPECT_EQ(r.screen.back(), '\r');

  // standard error elsewhere: not a byte of it, the same answer
  std::string out, err;
  int raw = onFile("tank.dom", "tank.ser", slow, out, err);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(out, "open_valve (tank)\nfill (tank,6)\n\n");
  EXPECT_EQ(err, "");
}

TEST_F(Terminal, NothingInTheFirstHalfSecond) {
  TerminalRun r = onTerminal("tank.dom", "tank.ser", VORLAX_SOLVER_BIN);
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.screen;
  EXPECT_EQ(r.out, "open_valve (tank)\nfill (tank,6)\n\n");
#ifndef VORLAX_SANITIZED  // where the sanitizers may make even this search slower than that
  EXPECT_EQ(r.screen, "");
#endif
  EXPECT_EQ(shown(r.screen), "");
}

TEST_F(Terminal, AFatalErrorFindsTheLineCleared) {
  TerminalRun r = onTerminal("tank.dom", "tank.ser", dir + "/dead.sh");
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.screen;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.screen.find("vorlax: 1 call"), std::string::npos) << r.screen;
  std::string err;
  std::string out;
  onFile("tank.dom", "tank.ser", dir + "/dead.sh", out, err);
  ASSERT_NE(err, "");
  // exactly the message it prints elsewhere, on a line of its own
  EXPECT_EQ(shown(r.screen), err) << r.screen;
}

TEST_F(Terminal, CtrlCEndsTheRunAndItsSolver) {
  TerminalRun r = onTerminal("tank.dom", "tank.ser", dir + "/hang.sh", std::chrono::milliseconds(1200));
  // the terminal was read to its end, so the "solver" that held it is gone too
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.screen;
  EXPECT_EQ(WTERMSIG(r.status), SIGINT);
  EXPECT_NE(r.screen.find("vorlax: 1 call"), std::string::npos) << r.screen;
}

TEST_F(Terminal, NoteOnObjectsNobodyNamed) {
  TerminalRun r = onTerminal("kitchen.dom", "knife.ser", VORLAX_SOLVER_BIN);
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.screen;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("chop \\((Knife_obj[1-4]),meat\\)\n\n"))) << r.out;
  // one line after the plan, naming the object
  EXPECT_EQ(shown(r.screen), "vorlax: the plan uses " + m[1].str() + "," + kNote + "\n") << r.screen;

  std::string out, err;
  int raw = onFile("kitchen.dom", "knife.ser", VORLAX_SOLVER_BIN, out, err);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("chop \\(Knife_obj[1-4],meat\\)\n\n"))) << out;
  EXPECT_EQ(err, "");

  // a plan through named objects only has no note
  TerminalRun named = onTerminal("tank.dom", "tank.ser", VORLAX_SOLVER_BIN);
  EXPECT_EQ(shown(named.screen), "") << named.screen;
}

}  // namespace
