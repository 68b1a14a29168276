#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/unique_handle.h"

namespace test {

using Arguments = std::vector<BaseString>;

/// Another process, with pipes for its standard input and output. It is killed when this goes.
/// Whatever does not happen within the deadline throws.
class ChildProcess {
 public:
  explicit ChildProcess(const BaseString& program, const Arguments& arguments = {});
  ChildProcess(ChildProcess&&) = default;
  ~ChildProcess();

  /// This program once more, running the `CHILD_PROGRAM` of that name.
  static ChildProcess Start(const char* name, const Arguments& arguments = {});
  /// The command line of `Start`, for a test that creates the process itself.
  static std::wstring GetCommandLineFor(const char* name, const Arguments& arguments = {});

  void Write(std::string_view bytes);
  void CloseInput() { input_ = {}; }
  /// The next line, without its end.
  std::string ReadLine();
  /// Everything up to the end of the output.
  std::string ReadToEnd();

  /// The exit code.
  std::uint32_t Wait();
  void Kill();
  std::uint32_t id() const;
  void* handle() const { return process_.get(); }

 private:
  /// False at the end of the output.
  bool ReadMore();

  KernelHandle process_;
  KernelHandle input_;
  KernelHandle output_;
  std::string unread_;
};

/// In a child: writes a line to the parent at once.
void PrintLine(std::string_view line);
/// In a child: the parent's next line; nothing once it has closed the input.
std::optional<std::string> ReadInputLine();

bool RegisterChildProgram(const char* name, int (*main)(const Arguments&));
/// Runs the child program that the command line asks for, if any, and returns its exit code.
std::optional<int> RunChildProgram();

}  // namespace test

/// Defines a function `int (const Arguments& arguments)` for `ChildProcess::Start(#name)` to run.
#define CHILD_PROGRAM(name)                                                       \
  int name##Main(const test::Arguments& arguments);                               \
  const bool k##name##Registered = test::RegisterChildProgram(#name, name##Main); \
  int name##Main([[maybe_unused]] const test::Arguments& arguments)
