#pragma once
// A fresh folder per test, made the current one, and small file helpers in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/pxgconv-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  static void WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644) {
    {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out << content;
    }
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
  }
  static std::optional<std::string> ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream all;  // a stream copy: a large file byte by byte is slow under the sanitizers
    all << in.rdbuf();
    return all.str();
  }
  static bool Exists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
  }
  static mode_t ModeOf(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};
