// The component keeps the handles that it finds first, so each test needs a process of its own.

#include "zv/io/standard_io.h"

#include <windows.h>

#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/test.h"

namespace test {
namespace {

/// Creates the component while the standard handles are these.
FacePtr<System::StandardIo> CreateOn(HANDLE input, HANDLE output, HANDLE error) {
  // Exchanges the process's standard handles with the three parameters. The first call installs
  // the given ones and leaves the old ones in the parameters, so a second call puts them back.
  const auto swap_handles = [&] {
    const auto swap = [](DWORD which, HANDLE& handle) {
      SetStdHandle(which, std::exchange(handle, GetStdHandle(which)));
    };
    swap(STD_INPUT_HANDLE, input);
    swap(STD_OUTPUT_HANDLE, output);
    swap(STD_ERROR_HANDLE, error);
  };
  swap_handles();
  // Restores the handles even when the creation throws, as some tests expect it to.
  const ScopeExit restore(swap_handles);
  return Object::CreateObject<System::StandardIo>();
}

struct Pipe {
  // Room for 65,536 bytes lets a test write first and read afterwards on the same thread without
  // blocking.
  Pipe() { EXPECT_TRUE(CreatePipe(reader.Receive(), writer.Receive(), nullptr, 1 << 16)); }

  void Write(std::string_view bytes) const {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writer.get(), bytes.data(), bytes.size(), &written, nullptr));
  }

  /// All that has been written so far.
  std::string Read() const {
    DWORD count = 0;
    // Asks how much is waiting, because ReadFile on an empty pipe would block while the writer is
    // open.
    PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &count, nullptr);
    std::string bytes(count, '\0');
    if (count != 0) ReadFile(reader.get(), bytes.data(), count, &count, nullptr);
    return bytes;
  }

  KernelHandle reader;
  KernelHandle writer;
};

// Reads before it waits, since a child whose output pipe is full could not finish. The output then
// explains a failed exit code.
void ExpectChildToPass(ChildProcess child) {
  const std::string output = child.ReadToEnd();
  EXPECT_EQ(child.Wait(), 0U) << output;
}

/// A test whose body runs in a child process.
#define TEST_IN_CHILD(suite, name)                                     \
  void name();                                                         \
  CHILD_PROGRAM(name) {                                                \
    name();                                                            \
    return testing::Test::HasFailure();                                \
  }                                                                    \
  TEST(suite, name) { ExpectChildToPass(ChildProcess::Start(#name)); } \
  void name()

// Copies input to output until the end, then checks that reading past the end gives nothing.
CHILD_PROGRAM(Echo) {
  const auto io = Object::CreateObject<System::StandardIo>();
  while (!io->GetInput()->IsEnd()) io->GetOutput(false)->Write(io->GetInput()->Read());
  io->GetOutput(false)->Terminate();
  return io->GetInput()->Read().empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

TEST(StandardIo, PipesCarryTextAtOnceUntilTheWriterCloses) {
  ChildProcess child = ChildProcess::Start("Echo");
  child.Write("hello\n");
  // The answer must come while the input is still open, so neither direction may wait for a full
  // block or for the end.
  EXPECT_EQ(child.ReadLine(), "hello");
  // Longer than two blocks of 0x4000, with a line end and a Ctrl+Z that must pass unchanged: in a
  // pipe, Ctrl+Z does not end the text.
  const std::string blocks = std::string(40'000, 'x') + "\r\n\x1A\n";
  child.Write(blocks);
  child.CloseInput();
  EXPECT_EQ(child.ReadToEnd(), blocks);
  EXPECT_EQ(child.Wait(), 0U);
}

TEST_IN_CHILD(StandardIo, MissingHandlesGiveNullStreamsForGood) {
  const void* identity = IdentityOf(CreateOn(nullptr, nullptr, nullptr));
  // The process's real handles are back by now, but the component made first is returned, with its
  // null streams.
  const auto io = Object::CreateObject<System::StandardIo>();
  EXPECT_EQ(IdentityOf(io), identity);
  EXPECT_TRUE(io->GetInput()->IsEnd());
  EXPECT_EQ(io->GetInput()->Read(), L"");
  // A caller can tell a null stream by its interface, as it does not answer to the ordinary one.
  EXPECT_TRUE(Query<Io::Text::NullSource>(io->GetInput()));
  EXPECT_FALSE(Query<Io::Text::Source>(io->GetInput()));
  for (const bool error : {false, true}) {
    io->GetOutput(error)->Write(L"dropped");
    EXPECT_TRUE(Query<Io::Text::NullSink>(io->GetOutput(error)));
    EXPECT_FALSE(Query<Io::Text::Sink>(io->GetOutput(error)));
  }
}

TEST_IN_CHILD(StandardIo, AnInvalidHandleLeavesNoComponent) {
  const auto failure_of = [](HANDLE input, HANDLE output, HANDLE error) {
    const BaseString text_code = TextCodeOf([&] { CreateOn(input, output, error); });
    // Cuts off the parenthesis with the system error; without one, find gives npos and the whole
    // text stays.
    return std::wstring(text_code.view().substr(0, text_code.view().find(L'(')));
  };
  // Input is checked before output, so its code wins when both are bad.
  EXPECT_EQ(failure_of(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, nullptr), L"in-hdl");
  EXPECT_EQ(failure_of(nullptr, INVALID_HANDLE_VALUE, nullptr), L"out-hdl");
  EXPECT_EQ(failure_of(nullptr, nullptr, INVALID_HANDLE_VALUE), L"out-hdl");
  // Has to come last: a creation that succeeds fixes the component for the rest of the process,
  // while the failed ones before it left nothing behind.
  EXPECT_EQ(failure_of(nullptr, nullptr, nullptr), L"");
}

TEST_IN_CHILD(StandardIo, OutputAndErrorStayApart) {
  const Pipe output;
  const Pipe error;
  const auto io = CreateOn(nullptr, output.writer.get(), error.writer.get());
  io->GetOutput(false)->Write(L"fine");
  io->GetOutput(true)->Write(L"wrong");
  EXPECT_EQ(output.Read(), "fine");
  EXPECT_EQ(error.Read(), "wrong");
  EXPECT_FALSE(Query<Io::Text::NullSink>(io->GetOutput(false)));
}

TEST_IN_CHILD(StandardIo, FailuresOfARedirectedHandleAreReported) {
  const Pipe pipe;
  // Each handle is the wrong end of its pipe, so the system refuses with error 5, access denied.
  const auto io = CreateOn(pipe.writer.get(), pipe.reader.get(), pipe.writer.get());
  // On a redirected input, IsEnd has to read ahead to know the answer, and so it reports the
  // failure itself.
  EXPECT_EQ(TextCodeOf([&] { io->GetInput()->IsEnd(); }), L"rd-stdin-redir(5)");
  EXPECT_EQ(TextCodeOf([&] { io->GetOutput(false)->Write(L"a"); }), L"wr-stdout-redir(5)");
  // Writing nothing does not touch the handle, so it cannot fail.
  EXPECT_EQ(TextCodeOf([&] { io->GetOutput(false)->Write(L""); }), L"");
}

TEST_IN_CHILD(StandardIo, ABlockWithoutTextIsNotTheEnd) {
  Pipe pipe;
  // The NULs fill exactly one block, and dropping them leaves no text. Returning that empty block
  // would look like the end, so Read must go on to the next.
  pipe.Write(std::string(0x4000, '\0') + "after");
  // Closes the writing end, without which the reader would wait for more instead of finding the
  // end.
  pipe.writer = {};
  const auto input = CreateOn(pipe.reader.get(), nullptr, nullptr)->GetInput();
  EXPECT_EQ(input->Read(), L"after");
  EXPECT_TRUE(input->IsEnd());
}

TEST_IN_CHILD(StandardIo, NulBytesAreDroppedAndEveryOtherByteIsRead) {
  // Over more than one block, with NULs inside one, at its end and at the start of the next.
  std::string bytes;
  for (int i = 0; i < 20'000; ++i) bytes += static_cast<char>('a' + i % 26);
  // Covers the first and last byte, two neighbours, and both sides of the border between the
  // blocks at 0x4000.
  for (const std::size_t at : {0, 100, 101, 0x3FFF, 0x4000, 19'999}) bytes[at] = '\0';
  Pipe pipe;
  pipe.Write(bytes);
  pipe.writer = {};
  const auto input = CreateOn(pipe.reader.get(), nullptr, nullptr)->GetInput();
  std::wstring text;
  while (!input->IsEnd()) text += input->Read().view();
  std::erase(bytes, '\0');
  EXPECT_EQ(text.size(), bytes.size());
  // Plain EXPECT_TRUE keeps a failure from printing both long texts.
  EXPECT_TRUE(text == std::wstring(bytes.begin(), bytes.end()));
}

/// Its arguments are the code page to expect, a character, that character's bytes, and any number
/// of bytes that no further byte makes a character, each byte of which reads as U+FFFD.
CHILD_PROGRAM(SplitCharacter) {
  // Makes sure that the manifest has taken effect; under another code page the bytes below would
  // mean something else.
  EXPECT_EQ(BaseString::FromFormat(L"%u", GetACP()), arguments[0]);
  const BaseString& character = arguments[1];
  const std::string bytes = Text(Hex(ToUtf8(arguments[2])));
  Pipe input;
  const Pipe output;
  const auto io = CreateOn(input.reader.get(), output.writer.get(), nullptr);
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    // The character comes whole, followed by the start of another, which must be held back until
    // its remaining bytes arrive. For F09F9880 split at 1, the first write is those four bytes and
    // F0, the second 9F9880.
    input.Write(bytes + bytes.substr(0, split));
    EXPECT_EQ(io->GetInput()->Read(), character);
    input.Write(bytes.substr(split));
    EXPECT_EQ(io->GetInput()->Read(), character);
  }
  // Those are not held back for the next block, and read alike where a block ends.
  for (std::size_t i = 3; i < arguments.size(); ++i) {
    const std::string bad = Text(Hex(ToUtf8(arguments[i])));
    // One replacement character is expected for each bad byte, not one for the whole sequence.
    const std::wstring replaced(bad.size(), L'\xFFFD');
    input.Write("x" + bad);
    EXPECT_EQ(io->GetInput()->Read().view(), L"x" + replaced) << arguments[i];
    if (testing::Test::HasFailure()) return 1;  // What is held back would come with no next read.
    constexpr std::size_t kBlockSize = 0x4000;
    // The number of bad bytes that still fit into the first block. For E080 and 1, 16,383 letters
    // and E0 fill it, and 80 and "y" begin the next; 0 and the full length put the border just
    // before and just after them.
    for (std::size_t first = 0; first <= bad.size(); ++first) {
      const std::wstring expected = std::wstring(kBlockSize - first, L'x') + replaced + L"y";
      input.Write(std::string(kBlockSize - first, 'x') + bad + "y");
      std::wstring text;
      while (text.size() < expected.size()) text += io->GetInput()->Read().view();
      EXPECT_TRUE(text == expected) << arguments[i] << " cut after " << first;
    }
  }
  input.Write(bytes.substr(0, 1));
  // With the writer closed the missing bytes can never come, so the held byte must be given out
  // before the end is reported.
  input.writer = {};
  EXPECT_EQ(io->GetInput()->Read().length(), 1U) << "a cut character leaves a trace";
  EXPECT_TRUE(io->GetInput()->IsEnd());

  io->GetOutput(false)->Write(character);
  EXPECT_EQ(output.Read(), bytes);
  return testing::Test::HasFailure();
}

TEST(StandardIo, ACharacterSplitAcrossReadsComesOutWhole) {
  const struct {
    std::string code_page_name;
    Arguments arguments;
  } cases[] = {
      {"UTF-8",
       {L"65001", L"\U0001F600", L"F09F9880", L"FF", L"C0", L"E080", L"EDA0", L"F08FBF", L"F490"}},
      // Its second byte could also begin a character.
      {"ja-JP", {L"932", L"\u4E9C", L"889F"}},
  };
  // Takes copies, because the arguments are extended below.
  for (auto [name, arguments] : cases) {
    // A program's manifest chooses its ANSI code page.
    const TempFolder folder;
    // The program runs from the temporary folder, so the libraries it loads must lie beside it.
    for (const wchar_t* library : {L"zvbase.dll", L"infzv2.dll", L"libstdc++-6.dll",
                                   L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll"}) {
      folder.CopyFromBuild(library);
    }
    folder.Write(L"io_tests.exe.manifest", Bytes(R"(
        <assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
          <assemblyIdentity type="win32" name="io_tests" version="1.0.0.0"/>
          <application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>
            <activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">)" +
                                                 name + R"(</activeCodePage>
          </windowsSettings></application>
        </assembly>)"));
    // These two select the child program; what follows them becomes its arguments, starting with
    // the code page.
    arguments.insert(arguments.begin(), {L"--child", L"SplitCharacter"});
    // Returns after the child has ended, so the folder outlives the program that runs in it.
    ExpectChildToPass(ChildProcess(folder.CopyFromBuild(L"io_tests.exe"), arguments));
  }
}

/// Gives the process a console, whose handles are its standard ones while the component is made.
struct Console {
  Console() {
    // AllocConsole may replace the standard handles. The output is saved and put back so that the
    // child's test report still reaches its parent.
    const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
    EXPECT_TRUE(AllocConsole());
    SetStdHandle(STD_OUTPUT_HANDLE, report);
    input = Open(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
    // Reading is needed as well, because a test reads back the characters on the screen.
    output = Open(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  }

  static KernelHandle Open(const wchar_t* name, DWORD access) {
    return KernelHandle(CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  }

  void Type(std::wstring_view text) const {
    for (const wchar_t character : text) {
      INPUT_RECORD key{KEY_EVENT, {}};
      // A single key press that carries just the character, with no key code, scan code or control
      // keys.
      key.Event.KeyEvent = {TRUE, 1, 0, 0, {character}, 0};
      DWORD written = 0;
      EXPECT_TRUE(WriteConsoleInputW(input.get(), &key, 1, &written));
    }
  }

  KernelHandle input;
  KernelHandle output;
};

TEST_IN_CHILD(StandardIo, AConsoleSpeaksUtf16UpToCtrlZ) {
  const Console console;
  const auto io = CreateOn(console.input.get(), console.output.get(), nullptr);
  io->GetOutput(false)->Write(L"\u03A9\u0416!");
  wchar_t shown[4] = {};
  DWORD count = 0;
  // Reads three cells from the top left corner, where output to a new console begins; the fourth
  // element stays zero and ends the string.
  ReadConsoleOutputCharacterW(console.output.get(), shown, 3, {0, 0}, &count);
  EXPECT_STREQ(shown, L"\u03A9\u0416!");

  SetConsoleMode(console.input.get(), 0);  // Keys arrive as they are, without line editing.
  const auto input = io->GetInput();
  // No key has been typed yet, so this must answer without reading; unlike on a pipe, a look ahead
  // would block.
  EXPECT_FALSE(input->IsEnd());
  console.Type(L"\u03A9\u0416");
  EXPECT_EQ(input->Read(), L"\u03A9\u0416");
  // \032 is Ctrl+Z in octal, which takes at most three digits; a hexadecimal escape would swallow
  // the "def" after it. That text must be dropped, and the input stays ended.
  console.Type(L"abc\032def");
  EXPECT_EQ(input->Read(), L"abc");
  EXPECT_TRUE(input->IsEnd());
  EXPECT_EQ(input->Read(), L"");
}

TEST_IN_CHILD(StandardIo, FailuresOfAConsoleAreReported) {
  Console console;
  const auto io = CreateOn(console.input.get(), console.output.get(), nullptr);
  // The component goes on using the handles it was given, so closing them here makes its next
  // calls fail with error 6, invalid handle.
  console.input = {};
  console.output = {};
  EXPECT_EQ(TextCodeOf([&] { io->GetInput()->Read(); }), L"rd-con(6)");
  EXPECT_EQ(TextCodeOf([&] { io->GetOutput(false)->Write(L"a"); }), L"wr-con(6)");
  EXPECT_EQ(TextCodeOf([&] { io->GetOutput(false)->Write(L""); }), L"");
}

}  // namespace
}  // namespace test
