#pragma once

#include <string>

#include "zv/runtime/base_string.h"

namespace test {

/// A new, empty folder that goes with all that it holds.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const BaseString& path() const { return path_; }
  BaseString PathOf(const BaseString& name) const { return path_ + L"\\" + name; }

  /// Also makes the folders that `name` leads through.
  void Write(const BaseString& name, const Binary& content) const;
  /// Copies a file from beside the running program, and returns the copy's path.
  BaseString CopyFromBuild(const BaseString& name) const;
  Binary Read(const BaseString& name) const;

  /// Runs a command of the Linux shell in this folder (bzip2, zip, openssl). Throws when it fails.
  void RunShell(const std::string& command) const;

 private:
  BaseString path_;
};

/// The path of a file beside the running program.
BaseString BuildFile(const BaseString& name);
Binary ReadWholeFile(const BaseString& path);

}  // namespace test
