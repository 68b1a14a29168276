/*
 * Checks bitmaps, surfaces, pens and brushes on top of GDI+: decoding, locking, size limits, and
 * when GDI+ is started and stopped. Work on sizes that could damage memory runs in child programs,
 * which print one line for each step; the parent reads those lines in the same order from a table
 * of expectations. Import hooks replace single GDI+ functions to count calls, to fail, or to
 * falsify what a lock reports. As hooks are plain functions without captures, they share state
 * with the tests through globals. Expected text codes name the step that failed, mostly with the
 * GDI+ status in brackets.
 */
#include <cstdlib>
#include <limits>
#include <optional>

#include "pixels.h"
#include "support/child_process.h"
#include "support/import_hook.h"
#include "support/temp_folder.h"
#include "support/test.h"
#include "zv/gui/surface.h"
#include "zv/io/memory.h"
#include "zvbase/gui/gdi_plus.h"

namespace test {
namespace {

/// The largest difference between two colours in any one channel.
int Distance(Gfx::Color a, Gfx::Color b) {
  int distance = 0;
  // Compares a byte at a time from the lowest and stops once both colours have run out of set
  // bits. For 0xFF0000 and 0xFE0400 the differences are 0, 4 and 1, which gives 4. The casts come
  // before the subtraction because an unsigned difference would wrap.
  for (; a != 0 || b != 0; a >>= 8, b >>= 8) {
    distance = std::max(distance, std::abs(static_cast<int>(a % 256) - static_cast<int>(b % 256)));
  }
  return distance;
}

// Each corner lies in a different quarter of the image, so four pixels are enough to notice a
// flipped or mirrored result. The last quarter is half transparent and comes out so from PNG only;
// the others give opaque white. JPEG is lossy, hence its tolerance of 4 in each channel.
TEST(Bitmap, DecodesTheCommonFormats) {
  const struct {
    const wchar_t* extension;
    Gfx::Color last_quarter;
    int tolerance;
  } cases[] = {
      {L"png", 0x80FFFFFF, 0}, {L"bmp", kWhite, 0}, {L"gif", kWhite, 0}, {L"jpg", kWhite, 4}};
  for (const auto& [extension, last_quarter, tolerance] : cases) {
    SCOPED_TRACE(extension);
    const auto bitmap = Decode(QuartersFile(extension));
    EXPECT_EQ(bitmap->GetSize(), (Gfx::Size{32, 32}));
    EXPECT_LE(Distance(PixelOf(bitmap, 0, 0), kRed), tolerance);
    EXPECT_LE(Distance(PixelOf(bitmap, 31, 0), kGreen), tolerance);
    EXPECT_LE(Distance(PixelOf(bitmap, 0, 31), kBlue), tolerance);
    EXPECT_LE(Distance(PixelOf(bitmap, 31, 31), last_quarter), tolerance);
  }
}

TEST(Bitmap, RefusesWhatCannotBeABitmap) {
  // Twenty bytes of a PNG are its signature of 8, the length and type of the first chunk, and the
  // width, so the data starts as a real image and breaks off inside the header. Only the start of
  // the code is compared, which leaves the status in brackets open.
  for (const Binary& bytes : {Binary(), Bytes("not an image"), QuartersFile(L"png").Slice(0, 20)}) {
    EXPECT_TRUE(TextCodeOf([&] { Decode(bytes); }).view().starts_with(L"bmp-cr-stm("));
  }
  // Zero and negative sizes are refused differently: a zero width by a text code with status 2,
  // InvalidParameter, and a negative height by an error with a tag of its own.
  EXPECT_EQ(TextCodeOf([] { EmptyBitmap({0, 8}); }), L"bmp-cr-empt(2)");
  EXPECT_EQ(TagOf([] { EmptyBitmap({8, -1}); }), L"gfx");
  EXPECT_EQ(TextCodeOf([] { Object::CreateObject<Gfx::Bitmap::Creator>()->CreateFromSource({}); }),
            L"Cast<IID_Io::Source>");
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The sizes that GDI+ could hold take memory, here at most a quarter of a gigabyte each.
const struct {
  // At 4 bytes a pixel, a square of 23170 takes 2,147,395,600 bytes and stays below 2^31, while
  // one of 23171 takes 2,147,580,964 and does not. A square of 32768 takes exactly 2^32, which is
  // 0 in 32 bits.
  Gfx::Size size;
  std::optional<bool> kept;  // none where it is up to GDI+
} kSizes[] = {
    {{16, 8}, true},
    {{4096, 4096}, true},
    {{1, 1 << 24}, true},
    {{1 << 24, 1}, true},
    {{(1 << 26) - 1, 1}, true},
    {{1 << 26, 2}, std::nullopt},
    {{23171, 23171}, false},
    {{32768, 32768}, false},
    {{46341, 46341}, false},
    {{1, 1 << 30}, false},
    {{1 << 30, 1}, false},
    {{1 << 29, 4}, false},
    {{kMax, kMax}, false},
    // Negative, also where the two multiplied overflow even in 64 bits.
    {{kMin, kMin}, false},
    {{kMin, kMax}, false},
    {{kMax, kMin}, false},
    {{kMin, 1}, false},
    {{1, kMin}, false},
    {{-1, -1}, false},
    {{-1, 1 << 24}, false},
    {{1 << 24, -1}, false},
};

/// For each size, whether a bitmap is made and the pixel at its far corner written and read back,
/// through a lock and by a surface.
CHILD_PROGRAM(FarCorners) {
  for (const auto& entry : kSizes) {
    const Gfx::Size size = entry.size;
    FacePtr<Gfx::Bitmap> bitmap;
    // A refused size prints its code and goes on to the next, so that there is exactly one line
    // for each entry and the parent stays in step.
    if (const BaseString code = TextCodeOf([&] { bitmap = EmptyBitmap(size); }); !code.empty()) {
      PrintLine(ToUtf8(code.c_str()));
      continue;
    }
    // The lock is a temporary that ends with this statement. It has to, because the next line
    // locks the bitmap again to read the pixel, and a second lock is refused while one is held.
    PixelOf(bitmap->Lock(true), size.width - 1, size.height - 1) = kRed;
    const bool locked = PixelOf(bitmap, size.width - 1, size.height - 1) == kRed;
    const auto surface = Object::CreateObject<Gfx::Surface::Creator>()->Create(bitmap);
    surface->FillRect(Object::CreateObject<Gfx::Brush::Creator>()->CreateSolid(kBlue),
                      {0, 0, size.width, size.height});
    // GDI+ may hold drawing back, so the fill has to be flushed before the pixel is read while the
    // surface still exists.
    surface->Flush();
    const bool filled = PixelOf(bitmap, size.width - 1, size.height - 1) == kBlue;
    PrintLine(locked && filled ? "kept" : "lost");
  }
  return 0;
}

TEST(Bitmap, HoldsThePixelsOfEverySizeThatItAccepts) {
  // A bitmap too small for its pixels lets them be written over other memory.
  auto child = ChildProcess::Start("FarCorners");
  for (const auto& [size, kept] : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << 'x' << size.height);
    // Both processes walk kSizes in the same order, so this line belongs to this entry.
    const std::string outcome = child.ReadLine();
    const bool refused = outcome == "bmp-cr-empt(2)";
    EXPECT_TRUE(outcome == "kept" || refused) << outcome;
    // Where kept has no value, value_or yields !refused and the two sides are equal, so that only
    // the check above counts. With kept false the right side is true, and the size must have been
    // refused.
    EXPECT_EQ(refused, !kept.value_or(!refused));
  }
  // Damage to memory may end the child only after its last line, which then shows in the exit code
  // alone.
  EXPECT_EQ(child.Wait(), 0U);
}

/// Writes an all-black PNG of the size asked for, as small as that format makes it.
constexpr char kBlackImageWriter[] =
    "import struct, sys, zlib\n"
    "name, width, height, depth, colour = sys.argv[1], *map(int, sys.argv[2:])\n"
    "channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]\n"
    "packer = zlib.compressobj(9)\n"
    "row = bytes(1 + (width * depth * channels + 7) // 8)\n"
    "data = b''.join(packer.compress(row) for _ in range(height)) + packer.flush()\n"
    "def chunk(kind, body):\n"
    "  return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + "
    "body))\n"
    "header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)\n"
    "open(name, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', header) + "
    "chunk(b'IDAT', data) + chunk(b'IEND', b''))\n";

// Gives eight digits with alpha first, so opaque black is "FF000000" and a pixel that nothing was
// drawn on is "00000000".
std::string Hex(Gfx::Color color) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", color);
  return text;
}

/// Parts of a decoded image to draw, where a sampling filter reads the pixels around each part too:
/// the whole, its far corner, and a part a little smaller or larger than what GDI+ counts.
std::vector<Gfx::Rect> PartsToDraw(const Gfx::Size& size) {
  // A square of 23170 is the largest whose bytes stay below 2^31, so any pixels read around the
  // last part take it past that. One of 23166 leaves room for two more pixels on each side.
  return {{0, 0, size.width, size.height},
          {size.width - 16, size.height - 16, 16, 16},
          {2, 2, 23166, 23166},
          {1, 1, 23170, 23170}};
}

/// What becomes of a decoded image along each way to its pixels, a line each: the text code that
/// is thrown, or what comes out.
CHILD_PROGRAM(HugeImage) {
  const auto bitmap = Decode(ReadWholeFile(arguments.at(0)));
  const Gfx::Size size = bitmap->GetSize();
  // Turns each way into exactly one line, so that the parent can match lines to outcomes by
  // position and an error does not keep the later ways from running.
  const auto report = [](const std::function<std::string()>& way) {
    std::string outcome;
    if (const BaseString code = TextCodeOf([&] { outcome = way(); }); !code.empty()) {
      outcome = ToUtf8(code.c_str());
    }
    PrintLine(outcome);
  };
  report([&] { return Hex(PixelOf(bitmap, size.width - 1, size.height - 1)); });
  report([&] {
    // Where this lock succeeds, the white pixel stays in the image, and drawing the far corner
    // later gives "FFFFFFFF". Where it is refused, the corner is still black.
    PixelOf(bitmap->Lock(true), size.width - 1, size.height - 1) = kWhite;
    return Hex(PixelOf(bitmap, size.width - 1, size.height - 1));
  });
  report([&] {
    // The caller owns the handle that CreateHBITMAP returns and has to delete it.
    DeleteObject(Cast<Win32::Bitmap>(bitmap, "test")->CreateHBITMAP(kBlue));
    return "made";
  });
  report([&] {
    Object::CreateObject<Gfx::Surface::Creator>()->Create(bitmap)->Flush();
    return "made";
  });
  for (const Gfx::Rect& part : PartsToDraw(size)) {
    report([&] {
      // A fresh target for each part starts out clear, so a part that is not drawn reads
      // "00000000" and not the result of the part before.
      const auto target = EmptyBitmap({16, 16});
      const auto surface = Object::CreateObject<Gfx::Surface::Creator>()->Create(target);
      surface->SetInterpolationMode(Gfx::InterpolationMode::kHighQuality);
      surface->DrawImage({0, 0, 16, 16}, part, bitmap, false);
      surface->Flush();
      return Hex(PixelOf(target, 15, 15));
    });
  }
  return 0;
}

// At 4 bytes a pixel, 16384 x 32767 takes 2,147,418,112 bytes, just below 2^31. The last case,
// 32768 x 17000, takes 2,228,224,000 that way but only 1,671,168,000 at the 3 bytes a pixel of its
// file.
TEST(Bitmap, AnImageTooLargeForGdiPlusIsRefusedBeforeItSeesIt) {
  // GDI+ would count 4 bytes a pixel in 32 bits, and write past what it allocated.
  const TempFolder folder;
  folder.Write(L"black.py", Bytes(kBlackImageWriter));
  // Stands for any outcome. It is used among others for the two big parts where they reach beyond
  // the image, as 2 + 23166 does in one 16384 wide.
  const std::optional<std::string> kUpToGdiPlus;
  const std::optional<std::string> kUntouched = "00000000";  // Nothing is drawn, nor thrown.
  const struct {
    const char* image;  // width, height, bits a sample, PNG colour type
    // One for each line of HugeImage, in its order: reading, writing, the GDI handle, the surface,
    // then the four parts to draw.
    std::vector<std::optional<std::string>> outcomes;
  } cases[] = {
      // The largest that fits, in the fewest bits a pixel: a write lock is a 2 GB copy.
      {"16384 32767 1 0",
       {"FF000000", "FFFFFFFF", "made", "made", "FF000000", "FFFFFFFF", kUpToGdiPlus,
        kUpToGdiPlus}},
      // 4 GB, which is 0 in 32 bits; then 18,532 bytes; then 8 GB, with a row of 256 KB.
      {"32768 32768 1 0",
       {"bmp-lck-bts(2)", "bmp-lck-bts(2)", "bmp-crh-bmp(2)", "cr-gr-bmp(2)", kUntouched,
        "FF000000", "FF000000", kUntouched}},
      {"46341 46341 1 0",
       {"bmp-lck-bts(2)", "bmp-lck-bts(2)", "bmp-crh-bmp(2)", "cr-gr-bmp(2)", kUntouched,
        "FF000000", "FF000000", kUntouched}},
      {"65536 32768 1 0",
       {"bmp-lck-bts(2)", "bmp-lck-bts(2)", "bmp-crh-bmp(2)", "cr-gr-bmp(2)", kUntouched,
        "FF000000", "FF000000", kUntouched}},
      // 24 bits a pixel hold what 32 would not.
      {"32768 17000 8 2",
       {"bmp-lck-bts(2)", "bmp-lck-bts(2)", "bmp-crh-bmp(2)", "cr-gr-bmp(2)", kUntouched,
        "FF000000", kUpToGdiPlus, kUpToGdiPlus}},
  };
  for (const auto& [image, outcomes] : cases) {
    SCOPED_TRACE(image);
    // The case is passed on as the script's arguments. For "16384 32767 1 0" a row is 1 + 2048
    // zero bytes, the filter type and then one bit a pixel, which is black.
    folder.RunShell(std::string("python3 black.py image.png ") + image);
    auto child = ChildProcess::Start("HugeImage", {folder.PathOf(L"image.png")});
    for (const auto& expected : outcomes) {
      const std::string outcome = child.ReadLine();
      // An outcome left open is compared with itself and so passes.
      EXPECT_EQ(outcome, expected.value_or(outcome));
    }
    EXPECT_EQ(child.Wait(), 0U);
  }
}

// What GDI+ really reported for the latest lock, kept for the unlock hook.
Gdiplus::BitmapData g_locked{};
// Has to be set before the lock hook is installed, since the hook calls it without a check.
void (*g_miscount)(Gdiplus::BitmapData& data) = nullptr;

// GDI+ takes a real lock each time and only its report is falsified. A row of 4096 pixels needs
// 16,384 bytes, so half the stride is too short, and the whole needs 67,108,864 bytes where the
// small block has 64.
TEST(Bitmap, RefusesPixelsThatGdiPlusMiscounts) {
  // Static, so that a lambda without captures can refer to it.
  static char small_block[64];
  const struct {
    const char* what;
    void (*miscount)(Gdiplus::BitmapData& data);
  } cases[] = {
      {"a row too short", [](Gdiplus::BitmapData& data) { data.Stride /= 2; }},
      {"no row at all", [](Gdiplus::BitmapData& data) { data.Stride = 0; }},
      {"a small block", [](Gdiplus::BitmapData& data) { data.Scan0 = small_block; }},
      {"no block", [](Gdiplus::BitmapData& data) { data.Scan0 = nullptr; }},
  };
  // Made before the hooks, because with them in place creating a bitmap of this size is refused
  // too.
  const auto bitmap = EmptyBitmap({4096, 4096});
  for (const auto& [what, miscount] : cases) {
    SCOPED_TRACE(what);
    g_miscount = miscount;
    {
      // Both hooks end with this block, so the pixel read after it goes through unaltered GDI+
      // functions.
      const ImportHook lock(
          "GdipBitmapLockBits",
          +[](Gdiplus::GpBitmap* image, const Gdiplus::GpRect* rect, UINT flags,
              Gdiplus::PixelFormat format, Gdiplus::BitmapData* data) {
            const auto status =
                Gdiplus::DllExports::GdipBitmapLockBits(image, rect, flags, format, data);
            // The copy comes before the falsification, as GDI+ must get its own stride and block
            // back when it unlocks.
            g_locked = *data;
            g_miscount(*data);
            return status;
          });
      const ImportHook unlock(
          "GdipBitmapUnlockBits", +[](Gdiplus::GpBitmap* image, Gdiplus::BitmapData* /*data*/) {
            return Gdiplus::DllExports::GdipBitmapUnlockBits(image, &g_locked);
          });
      EXPECT_EQ(TextCodeOf([] { EmptyBitmap({4096, 4096}); }), L"bmp-cr-empt(2)");
      EXPECT_EQ(TextCodeOf([&] { bitmap->Lock(true); }), L"bmp-lck-bts(2)");
    }
    // Each refusal ended its lock.
    EXPECT_EQ(PixelOf(bitmap, 4095, 4095), kClear);
  }
}

TEST(Bitmap, ALockHoldsItsBitmapAndExcludesOthers) {
  // The bitmap is a temporary, so after this statement nothing but the lock keeps it alive.
  const auto pixels = EmptyBitmap({16, 8})->Lock(true);
  const auto bitmap = pixels->GetBitmap();
  EXPECT_EQ(bitmap->GetSize(), (Gfx::Size{16, 8}));
  // 16 pixels of 4 bytes make 64; a longer row is allowed.
  EXPECT_GE(pixels->GetStride(), 64);
  EXPECT_EQ(PixelOf(pixels, 15, 7), kClear);

  // The first refusal must not have ended the lock.
  EXPECT_EQ(TextCodeOf([&] { bitmap->Lock(false); }), L"bmp-lck-bts(8)");
  EXPECT_EQ(TextCodeOf([&] { bitmap->Lock(true); }), L"bmp-lck-bts(8)");
}

TEST(Bitmap, OnlyAWritableLockChangesPixels) {
  // With 24 bits a pixel, so that a lock works on a converted copy.
  const auto bitmap = Decode(QuartersFile(L"bmp"));
  // The write goes into the converted copy, which a lock for reading does not put back.
  PixelOf(bitmap->Lock(false), 1, 2) = kBlue;
  EXPECT_EQ(PixelOf(bitmap, 1, 2), kRed);
  PixelOf(bitmap->Lock(true), 1, 2) = kBlue;
  EXPECT_EQ(PixelOf(bitmap, 1, 2), kBlue);
  // The mirrored position has kept its colour, so x and y were not swapped.
  EXPECT_EQ(PixelOf(bitmap, 2, 1), kRed);
}

TEST(Bitmap, IsHandedToGdiAndGdiPlus) {
  const auto bitmap = EmptyBitmap({2, 1});
  PixelOf(bitmap->Lock(true), 0, 0) = kRed;
  const auto native = Cast<Win32::Bitmap>(bitmap, "test");

  Gdiplus::Color color;
  EXPECT_EQ(native->GetNativeImage()->GetPixel(0, 0, &color), Gdiplus::Ok);
  EXPECT_EQ(color.GetValue(), kRed);

  const UniqueHandle<void*, DeleteObject> copy(native->CreateHBITMAP(kBlue));
  Gfx::Color pixels[2] = {};
  ASSERT_EQ(GetBitmapBits(static_cast<HBITMAP>(copy.get()), sizeof(pixels), pixels), 8);
  EXPECT_EQ(pixels[0], kRed);
  // The second pixel was never written and is clear, so the background given to CreateHBITMAP
  // shows. Alpha is left out of the comparison.
  EXPECT_EQ(pixels[1] & 0xFFFFFF, kBlue & 0xFFFFFF);
}

int g_startups = 0;
int g_shutdowns = 0;

// The counters are never reset, so after round n both stand at n. The other objects made while the
// first one lives must add neither a start nor a stop, whichever kind came first.
TEST(GdiPlus, RunsExactlyWhileADrawingObjectLives) {
  const ImportHook startup(
      "GdiplusStartup",
      +[](ULONG_PTR* token, Gdiplus::GdiplusStartupInput* in, Gdiplus::GdiplusStartupOutput* out) {
        ++g_startups;
        return Gdiplus::GdiplusStartup(token, in, out);
      });
  const ImportHook shutdown(
      "GdiplusShutdown", +[](ULONG_PTR token) {
        ++g_shutdowns;
        Gdiplus::GdiplusShutdown(token);
      });

  const std::function<FacePtr<BaseFace>()> makers[] = {
      [] { return Object::CreateObject<Gfx::Pen::Creator>()->CreateSolid(kRed, 1); },
      [] { return Object::CreateObject<Gfx::Brush::Creator>()->CreateSolid(kRed); },
      [] {
        // The bitmap itself is a temporary, so the lock alone has to keep GDI+ running.
        return EmptyBitmap({1, 1})->Lock(false);
      },
      [] {
        return Object::CreateObject<Gfx::Surface::Creator>()->Create(EmptyBitmap({1, 1}));
      },
  };
  for (int round = 0; const auto& make_first : makers) {
    FacePtr<BaseFace> first = make_first();
    // Each of these objects is dropped at the end of its statement, which must not stop GDI+ under
    // the first one.
    for (const auto& make_another : makers) make_another();
    EXPECT_EQ(g_shutdowns, round);
    first = nullptr;
    EXPECT_EQ(g_startups, ++round);
    EXPECT_EQ(g_shutdowns, round);
  }
}

TEST(GdiPlus, ItsFailuresAreReportedWithTheirStatus) {
  const struct {
    const char* function;
    // The 3 is OutOfMemory, which the hook returns. The last code carries -1 instead, the value of
    // InterpolationModeInvalid.
    const wchar_t* code;
  } cases[] = {
      {"GdiplusStartup", L"gdi+init 3"},
      {"GdipCreatePen1", L"cr-pn-sol(3)"},
      {"GdipCreateSolidFill", L"cr-br-sol(3)"},
      {"GdipCreateHBITMAPFromBitmap", L"bmp-crh-bmp(3)"},
      {"GdipGetImageGraphicsContext", L"cr-gr-bmp(3)"},
      {"GdipSetInterpolationMode", L"gp-sim(3)"},
      {"GdipGetInterpolationMode", L"g-inv-im-md(-1)"},
  };
  // Reaches each function in the table, and as one hook is active at a time, the code thrown tells
  // which call failed.
  const auto use_everything = [] {
    Object::CreateObject<Gfx::Pen::Creator>()->CreateSolid(kRed, 1);
    Object::CreateObject<Gfx::Brush::Creator>()->CreateSolid(kRed);
    const auto bitmap = EmptyBitmap({1, 1});
    DeleteObject(Cast<Win32::Bitmap>(bitmap, "test")->CreateHBITMAP(kRed));
    const auto surface = Object::CreateObject<Gfx::Surface::Creator>()->Create(bitmap);
    surface->SetInterpolationMode(surface->GetInterpolationMode());
  };
  for (const auto& [function, code] : cases) {
    const ImportHook failing(
        function, +[] { return Gdiplus::OutOfMemory; });
    EXPECT_EQ(TextCodeOf(use_everything), code);
  }
}

TEST(GdiPlus, ASourceIsLeftUnreadWhenItCannotStart) {
  const auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  file->Write(0, QuartersFile(L"png"));
  const auto source = file->GetSource();
  const ImportHook failing(
      "GdiplusStartup", +[] { return Gdiplus::GenericError; });
  EXPECT_EQ(
      TextCodeOf([&] { Object::CreateObject<Gfx::Bitmap::Creator>()->CreateFromSource(source); }),
      L"gdi+init 1");
  // Had the data been read in before GDI+ was started, the source would now be at its end.
  EXPECT_FALSE(source->IsEnd());
}

// No drawing object outlives its statement here, so the threads keep making the first and dropping
// the last one while others do the same.
TEST(GdiPlus, ThreadsStartAndStopItAtOnce) {
  RunOnThreads(4, [](int /*index*/) {
    for (int round = 0; round < 100; ++round) EXPECT_EQ(PixelOf(EmptyBitmap({4, 4}), 3, 3), kClear);
  });
}

}  // namespace
}  // namespace test
