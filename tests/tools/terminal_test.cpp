// zetpack's password prompt on a real terminal (a pseudo-terminal): what is
// typed is not echoed and becomes the password, the terminal gets its echo
// back afterwards, and Ctrl+C at the prompt reaches the break handler (the
// program ends by itself, extracting nothing).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/tools/cli_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kPassword[] = "Zq7!hidden";

// zetpack with args, run in dir on the slave side of a new pseudo-terminal.
class TerminalRun {
 public:
  TerminalRun(const fs::path& dir, const std::vector<std::string>& args) {
    std::string program = cli::ZetpackPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads what the program shows until text appears; false after 20 s.
  bool WaitFor(const std::string& text) {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (shown.find(text) == std::string::npos) {
      if (Clock::now() > end || !ReadSome(100)) return false;
    }
    return true;
  }

  // True when the terminal echoes what is typed.
  bool Echoes() {
    termios mode;
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  }

  // Waits until the echo is off (the program is ready to read the password).
  bool WaitForEchoOff() {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Echoes()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  void Type(const std::string& keys) { ASSERT_EQ(ssize_t(keys.size()), write(master, keys.data(), keys.size())); }

  // Reads the rest of the output and waits for the exit code; -1 when the
  // program does not end within 20 s or ends by a signal.
  int Finish() {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && ReadSome(100)) {
    }
    int status = 0;
    while (Clock::now() < end) {
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::string shown;
  int master = -1;
  pid_t pid = -1;

 private:
  // False at the end of the output (the slave side closed).
  bool ReadSome(int milliseconds) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, size_t(n));
    return true;
  }
};

struct PromptCase {
  const char* name;
  std::string keys;  // typed at the password prompt
  bool extracted;    // exit code 0 and the file there; else a failure code, nothing extracted
};

TEST(TerminalTest, PasswordPrompt) {
  const PromptCase cases[] = {
      {"password typed", std::string(kPassword) + "\n", true},
      {"Ctrl+C at the prompt", "\x03", false},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Scratch scratch("terminal");
    cli::WriteFile(scratch.path / "src" / "secret.txt", "terminal test content");
    ASSERT_EQ(0, cli::Run(scratch.path, std::string("a -p ") + cli::Quote(kPassword) + " enc.zet -C src .").code);

    TerminalRun run(scratch.path, {"x", "-o", "dest", "enc.zet"});
    ASSERT_GE(run.pid, 0);
    ASSERT_TRUE(run.WaitFor("Enter password for")) << run.shown;
    ASSERT_TRUE(run.WaitForEchoOff()) << run.shown;
    run.Type(c.keys);
    // The break handler takes the signal: the program ends by itself.
    int code = run.Finish();
    if (c.extracted)
      EXPECT_EQ(0, code) << run.shown;
    else
      EXPECT_GT(code, 0) << run.shown;
    EXPECT_EQ(std::string::npos, run.shown.find("hidden")) << run.shown;
    EXPECT_TRUE(run.Echoes());
    EXPECT_EQ(c.extracted, fs::exists(scratch.path / "dest" / "secret.txt"));
    if (c.extracted) EXPECT_EQ("terminal test content", cli::ReadFile(scratch.path / "dest" / "secret.txt"));
  }
}

}  // namespace
