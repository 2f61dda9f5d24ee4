// A stage for tests of the skyward binary: a scratch folder of its own and a way to run the
// binary there and read its exit code and output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/files.h"

namespace skyward {

struct Result {
  int exitCode;
  std::string out, err;
};

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("skyward_cli_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

  // Runs the binary with the arguments (each quoted) and returns its exit code and output;
  // `prefix` goes before the command (env settings).
  Result run(const std::vector<std::string>& args, const std::string& prefix = "") const {
    return runProgram(SKYWARD_BINARY, args, prefix);
  }
  // The same with another copy of the program.
  Result runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::string& prefix = "") const {
    std::string cmd = prefix + " '" + program.string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + file("stdout").string() + "' 2>'" + file("stderr").string() + "'";
    int status = std::system(cmd.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code, testfiles::slurp(file("stdout")), testfiles::slurp(file("stderr"))};
  }

  std::filesystem::path dir_;
};

}  // namespace skyward
