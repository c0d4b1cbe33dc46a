#pragma once
// A fresh folder under the system's temporary folder for each test, removed after it.
// ScratchFolderTest names files in it by Path; CurrentScratchFolderTest also makes it the
// current folder for the test, for code that works where it is started (the converter's
// command file), with small file helpers by plain names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pxg_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string Path(const char* name) const { return folder + "/" + name; }

  std::string folder;
};

class CurrentScratchFolderTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    ScratchFolderTest::TearDown();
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

 private:
  std::filesystem::path previous_;
};
