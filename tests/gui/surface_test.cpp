/*
 * Draws on bitmaps in memory and checks the pixels that result, mostly as the smallest rectangle
 * around the ink. `Picture` supplies a clear bitmap, runs the drawing and flushes it before the
 * pixels are read. What the pixels cannot show is observed by hooking the GDI+ functions that are
 * called. Extreme coordinates are drawn in a child process that prints one line for each drawing;
 * the test walks the same tables in the same order to read them, so the two must change together.
 */
#include "zv/gui/surface.h"

#include <windows.h>

#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "pixels.h"
#include "support/child_process.h"
#include "support/import_hook.h"
#include "support/test.h"
#include "zv/runtime/weak_ptr.h"
#include "zvbase/runtime/activation_context.h"

namespace test {
namespace {

using Gfx::InterpolationMode;
using Gfx::Rect;
namespace Format = Gfx::TextFormat;

FacePtr<Gfx::Pen> PenOf(Gfx::Color color, float width) {
  return Object::CreateObject<Gfx::Pen::Creator>()->CreateSolid(color, width);
}

FacePtr<Gfx::Brush> BrushOf(Gfx::Color color) {
  return Object::CreateObject<Gfx::Brush::Creator>()->CreateSolid(color);
}

FacePtr<Gfx::Surface> SurfaceOn(const FacePtr<Gfx::Bitmap>& bitmap) {
  return Object::CreateObject<Gfx::Surface::Creator>()->Create(bitmap);
}

/// What `draw` makes of an empty bitmap.
FacePtr<Gfx::Bitmap> Picture(const std::function<void(Gfx::Surface&)>& draw) {
  auto bitmap = EmptyBitmap({300, 200});
  const auto surface = SurfaceOn(bitmap);
  draw(*surface);
  // GDI+ may hold drawing back, so this comes before the pixels are read.
  surface->Flush();
  return bitmap;
}

// Ends at 220 by 160, inside the 300 by 200 of `Picture`, so text that strays over its right or
// lower edge still shows up as ink.
constexpr Rect kLayout{20, 10, 200, 150};

Rect InkOfText(std::uint32_t format, const BaseString& text = L"Hello") {
  return InkOf(Picture(
      [&](Gfx::Surface& surface) { surface.DrawText(kLayout, format, BrushOf(kRed), text); }));
}

TEST(Surface, FillsRectanglesAndBlendsThem) {
  const auto picture = Picture([](Gfx::Surface& surface) {
    surface.FillRect(BrushOf(kWhite), {10, 20, 30, 40});
    surface.FillRect(BrushOf(0x80000000), {10, 20, 5, 5});
  });
  EXPECT_EQ(InkOf(picture), (Rect{10, 20, 30, 40}));
  EXPECT_EQ(PixelOf(picture, 39, 59), kWhite);
  // Black with alpha 0x80 leaves 255 - 128 = 127, or 0x7F, of each white channel, and the opaque
  // ground stays opaque.
  EXPECT_EQ(PixelOf(picture, 14, 24), 0xFF7F7F7F);
}

TEST(Surface, DrawsLinesInThePensColourAndWidth) {
  const auto picture = Picture([](Gfx::Surface& surface) {
    surface.DrawLine(PenOf(kGreen, 5), {10, 50}, {110, 50});
  });
  const Rect ink = InkOf(picture);
  // The width is centred on the line: 5 pixels around row 50 are rows 48 to 52.
  EXPECT_EQ(ink.y, 48);
  EXPECT_EQ(ink.height, 5);
  EXPECT_NEAR(ink.x, 10, 1);
  EXPECT_NEAR(ink.width, 100, 1);
  EXPECT_EQ(PixelOf(picture, 60, 50), kGreen);
}

TEST(Surface, ScalesThePartOfAnImageThatItIsGiven) {
  const auto picture = Picture([](Gfx::Surface& surface) {
    // Keeps the borders between the colours hard, so that single pixels can be compared after
    // scaling.
    surface.SetInterpolationMode(InterpolationMode::kNearestNeighbor);
    // Takes the right half of the image, green above white, at four times its size. The pixel at
    // 155, 130 comes from column 16 + 55 / 4 = 29 and row 120 / 4 = 30, in the white quarter. The
    // bmp is used because the png's white is half clear.
    surface.DrawImage({100, 10, 64, 128}, {16, 0, 16, 32}, Decode(QuartersFile(L"bmp")), false);
  });
  EXPECT_EQ(PixelOf(picture, 100, 10), kGreen);
  EXPECT_EQ(PixelOf(picture, 155, 130), kWhite);
  EXPECT_EQ(PixelOf(picture, 99, 10), kClear);
  EXPECT_EQ(PixelOf(picture, 164, 138), kClear);
}

TEST(Surface, KeepsAnImagesAspectInTheMiddleOfTheDestination) {
  // Larger than any part that is drawn, so that no edge is blended with what lies outside it.
  const auto image = EmptyBitmap({400, 400});
  SurfaceOn(image)->FillRect(BrushOf(kBlue), {0, 0, 400, 400});

  const struct {
    Gfx::Size source;
    Rect destination;
    bool keep_aspect;
    // For a source of 300 by 200 the scale is 1/3, which gives 100 by 66.7. Half of the 33.3 left
    // over moves the top from 20 to 36.7, and the ink takes the 67 rows from 36.
    Rect drawn;
  } cases[] = {
      {{200, 100}, {10, 20, 100, 100}, true, {10, 45, 100, 50}},
      {{100, 200}, {10, 20, 100, 100}, true, {35, 20, 50, 100}},
      {{300, 200}, {10, 20, 100, 100}, true, {10, 36, 100, 67}},
      {{200, 300}, {10, 20, 100, 100}, true, {26, 20, 67, 100}},
      {{200, 100}, {10, 20, 100, 50}, true, {10, 20, 100, 50}},
      {{200, 100}, {10, 20, 100, 100}, false, {10, 20, 100, 100}},
      {{200, 100}, {10, 20, 0, 0}, true, {}},
      {{0, 0}, {10, 20, 0, 0}, true, {}},
  };
  for (const auto& drawing : cases) {
    const auto picture = Picture([&](Gfx::Surface& surface) {
      const Rect source{5, 5, drawing.source.width, drawing.source.height};
      surface.DrawImage(drawing.destination, source, image, drawing.keep_aspect);
    });
    EXPECT_EQ(InkOf(picture), drawing.drawn);
  }
  // A source with one side of zero has no aspect to keep, and the call fails. With an empty
  // destination even an empty source is let through, as the last case above shows.
  for (const Rect& flat : {Rect{0, 0, 10, 0}, Rect{0, 0, 0, 10}}) {
    EXPECT_EQ(TextCodeOf([&] {
                SurfaceOn(EmptyBitmap({8, 8}))->DrawImage(kLayout, flat, image, true);
              }),
              L"s-rsar-inv-sz");
  }
}

TEST(Surface, AlignsTextInItsRectangle) {
  // In halves of the room that the text leaves.
  const struct {
    // Written out as bits: at bit 19 a 1 centres the text across and a 2 moves it right; at bit 21
    // the same values centre it down and move it to the bottom.
    std::uint32_t format;
    int across, down;
  } cases[] = {{0, 0, 0}, {1 << 19, 1, 0}, {2 << 19, 2, 0}, {1 << 21, 0, 1}, {2 << 21, 0, 2}};
  constexpr int kPadding = 8;
  for (const auto& [format, across, down] : cases) {
    const Rect ink = InkOfText(150 | format);
    // With ink 50 wide, text on the right is expected at 20 + 150 * 2 / 2 = 170. The tolerance
    // covers the margin that GDI+ leaves around text.
    EXPECT_NEAR(ink.x, kLayout.x + (kLayout.width - ink.width) * across / 2.0, kPadding) << format;
    EXPECT_NEAR(ink.y, kLayout.y + (kLayout.height - ink.height) * down / 2.0, kPadding) << format;
  }
}

TEST(Surface, DrawsTextInTheSizeAndStyleOfItsFormat) {
  // 24 points are 32 pixels, of which a capital takes about three quarters.
  const Rect plain = InkOfText(300);
  EXPECT_NEAR(plain.height, 24, 3);
  EXPECT_NEAR(InkOfText(150).height, 12, 2);
  // A size of zero draws nothing and is no error.
  EXPECT_EQ(InkOfText(0), Rect());

  EXPECT_GT(InkOfText(300 | Format::kBold).width, plain.width);
  // An upright l is only a stem wide, so the slant shows plainly in its width.
  EXPECT_GT(InkOfText(300 | Format::kItalic, L"l").width, InkOfText(300, L"l").width + 2);

  const BaseString too_long = L"Hello Hello Hello Hello Hello";
  // Without kWrap the text stays on one line, however little of it fits.
  EXPECT_EQ(InkOfText(300, too_long).height, plain.height);
  EXPECT_GT(InkOfText(300 | Format::kWrap, too_long).height, 2 * plain.height);
}

// Global because the hooks have to be plain function pointers, which cannot capture anything.
int g_recorded = 0;

// Wine draws neither, so this looks at what GDI+ is asked for.
TEST(Surface, AsksForUnderliningAndAnEllipsis) {
  constexpr int kFontStyleUnderline = 4;
  constexpr int kStringTrimmingEllipsisCharacter = 3;
  {
    // In a block of its own, so that this hook is gone before the next one is set.
    const ImportHook hook(
        "GdipSetStringFormatTrimming", +[](void* /*format*/, int trimming) {
          g_recorded = trimming;
          return 0;
        });
    InkOfText(100);
    EXPECT_EQ(g_recorded, 0);
    InkOfText(100 | Format::kEllipsis);
    EXPECT_EQ(g_recorded, kStringTrimmingEllipsisCharacter);
  }
  const ImportHook hook(
      "GdipCreateFont", +[](void* /*family*/, float /*size*/, int style) {
        g_recorded = style;
        // A GDI+ failure status, since the hook makes no font that the caller could go on to use.
        return 1;
      });
  InkOfText(100 | Format::kUnderline);
  EXPECT_EQ(g_recorded, kFontStyleUnderline);
}

TEST(Surface, FallsBackToTheSansSerifFamily) {
  using CreateFamily = int(const wchar_t* name, void* collection, void** family);
  const ImportHook hook(
      "GdipCreateFontFamilyFromName", +[](const wchar_t* name, void* collection, void** family) {
        const bool is_dialog_font = std::wstring_view(name).starts_with(L"MS Shell Dlg");
        // Looks the function up in gdiplus itself, to pass the call on without coming back to this
        // hook. Only the dialog font's name is exchanged for one that does not exist.
        return FindFunction<CreateFamily>(GetModuleHandleW(L"gdiplus"),
                                          "GdipCreateFontFamilyFromName")(
            is_dialog_font ? L"No such family" : name, collection, family);
      });
  // GDI+ is shut down between the two.
  for (int round = 0; round < 2; ++round) EXPECT_NEAR(InkOfText(300).height, 24, 3);
}

TEST(Surface, KeepsItsInterpolationMode) {
  const auto surface = SurfaceOn(EmptyBitmap({8, 8}));
  EXPECT_EQ(surface->GetInterpolationMode(), InterpolationMode{0});
  // A failure that GDI+ remembers must not be taken for one of the query.
  surface->DrawText(kLayout, 0, BrushOf(kRed), L"x");
  // Each after another, since GDI+ reads two of them back as a third.
  for (const std::uint32_t mode : {2, 1, 0, 3, 2, 0}) {
    surface->SetInterpolationMode(InterpolationMode{mode});
    EXPECT_EQ(surface->GetInterpolationMode(), InterpolationMode{mode});
  }
  EXPECT_EQ(TextCodeOf([&] { surface->SetInterpolationMode(InterpolationMode{4}); }),
            L"s-inv-im-md(4)");
  // The loop ended with mode 0, so the refused 4 has changed nothing.
  EXPECT_EQ(surface->GetInterpolationMode(), InterpolationMode{0});
}

TEST(Surface, HoldsItsBitmap) {
  auto bitmap = EmptyBitmap({8, 8});
  const WeakPtr<Gfx::Bitmap> weak(bitmap);
  // Gives away the only strong reference, so from here on the surface alone keeps the bitmap
  // alive.
  auto surface = SurfaceOn(std::exchange(bitmap, nullptr));
  surface->FillRect(BrushOf(kRed), {0, 0, 8, 8});
  ASSERT_FALSE(weak.IsExpired());
  EXPECT_EQ(PixelOf(weak.Lock(), 7, 7), kRed);
  surface = nullptr;
  EXPECT_TRUE(weak.IsExpired());
}

TEST(Surface, RefusesNullAndForeignTools) {
  struct ForeignPen : Faces<Gfx::Pen> {};
  struct ForeignBrush : Faces<Gfx::Brush> {};
  // Implements the face, but is not the library's own class. The empty size and null lock only
  // make it complete, since the cast has to fail first.
  struct ForeignBitmap : Faces<Gfx::Bitmap> {
    Gfx::Size GetSize() override { return {}; }
    FacePtr<LockedData> Lock(bool /*writable*/) override { return nullptr; }
  };
  struct Tools {
    FacePtr<Gfx::Pen> pen;
    FacePtr<Gfx::Brush> brush;
    FacePtr<Gfx::Bitmap> bitmap;
  };

  const auto surface = SurfaceOn(EmptyBitmap({8, 8}));
  // Null in the first round, foreign in the second, with the same error expected from both.
  for (const Tools& tools :
       {Tools(), Tools{Make<ForeignPen>(), Make<ForeignBrush>(), Make<ForeignBitmap>()}}) {
    EXPECT_EQ(TextCodeOf([&] { surface->DrawLine(tools.pen, {}, {}); }), L"Cast<IID_Gfx::Pen>");
    EXPECT_EQ(TextCodeOf([&] { surface->FillRect(tools.brush, {}); }), L"Cast<IID_Gfx::Brush>");
    EXPECT_EQ(TextCodeOf([&] { surface->DrawText({}, 0, tools.brush, {}); }),
              L"Cast<IID_Gfx::Brush>");
    EXPECT_EQ(TextCodeOf([&] { surface->DrawImage({}, {}, tools.bitmap, false); }),
              L"Cast<IID_Gfx::Bitmap>");
    EXPECT_EQ(TextCodeOf([&] { SurfaceOn(tools.bitmap); }), L"Cast<IID_Gfx::Bitmap>");
  }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr Rect kWhole{0, 0, 64, 64};

// Each drawn on a surface of `kWhole`, with what is expected of it there.
const struct {
  Rect rect;
  // Only the part within the surface counts. For {kMin / 2, 20, kMax, 10} the columns run from
  // -1,073,741,824 to beyond 64, so all 64 are filled in rows 20 to 29. A rectangle from kMin with
  // size kMax ends at -1 and leaves nothing, while kMax + kMax does not even fit in 32 bits.
  Rect filled;
  Rect drawn;  // with an image of one colour
} kRectangles[] = {
    {{0, 0, kMax, kMax}, kWhole, kWhole},
    {{-100'000'000, 0, 200'000'000, 64}, kWhole, kWhole},
    {{-1'000'000'000, -1'000'000'000, 2'000'000'000, 2'000'000'000}, kWhole, kWhole},
    {{kMin / 2, 20, kMax, 10}, {0, 20, 64, 10}, {0, 20, 64, 10}},
    {{30, kMin, 4, kMax}, {}, {}},
    {{kMin, kMin, kMax, kMax}, {}, {}},
    {{-kMax, -kMax, kMax, kMax}, {}, {}},
    {{kMax, kMax, kMax, kMax}, {}, {}},
    {{kMax, 0, kMin, 64}, {}, {}},
    // Turned around, which GDI+ fills nothing of but draws an image mirrored into.
    {{1'000'000'000, 1'000'000'000, -2'000'000'000, -2'000'000'000}, {}, kWhole},
};

const struct {
  Rect layout;
  std::uint32_t format;
  // Without a value nothing may be drawn. The pairs agree in the edge that matters: aligned right,
  // -1,000,000,000 + 1,000,000,030 and -1,000 + 1,030 both end at 30.
  std::optional<Rect> like;  // a layout within reach where the text lands in the same place
} kLayouts[] = {
    {{0, 0, kMax, kMax}, 150, Rect{0, 0, 1000, 1000}},
    {{0, 0, kMax, kMax}, 150 | Format::kWrap | Format::kEllipsis, Rect{0, 0, 1000, 1000}},
    {{-1'000'000'000, 0, 2'000'000'000, 64}, 150 | Format::kCenter, Rect{-1000, 0, 2000, 64}},
    {{-1'000'000'000, 0, 1'000'000'030, 64}, 150 | Format::kRight, Rect{-1000, 0, 1030, 64}},
    {{0, 0, kMax, kMax}, 150 | Format::kBottom, std::nullopt},
    {{0, kMax, 64, 64}, 150, std::nullopt},
    {{0, kMin, 64, kMax}, 150, std::nullopt},
    {{0, kMax, 0, 0}, 150, std::nullopt},
    {{kMin, kMin, kMax, kMax}, 150, std::nullopt},
    {{kMax, kMax, kMax, kMax}, 150, std::nullopt},
    {{kMin, kMin, kMax, 64}, 150 | Format::kBottom, std::nullopt},
};

const struct {
  Gfx::Point from, to;
  // Three pixels around row 20 are rows 19 to 21. The last line passes column 0 only about halfway
  // down to kMax, far below the surface.
  Rect drawn;  // with a pen 3 pixels wide
} kLines[] = {
    {{kMin, kMin}, {kMax, kMax}, kWhole},
    {{0, 0}, {kMax, kMax}, kWhole},
    {{kMin, 20}, {kMax, 20}, {0, 19, 64, 3}},
    {{30, kMax}, {30, kMin}, {29, 0, 3, 64}},
    {{100, kMin}, {100, kMax}, {}},
    {{kMax, kMax}, {kMax, kMax}, {}},
    {{kMax, 0}, {kMin, kMax}, {}},
};

const BaseString kText = L"A text of some length";

// Both processes turn rectangles into text with this, so the lines can be compared as strings.
std::string Describe(const Rect& rect) {
  std::ostringstream text;
  text << rect;
  return text.str();
}

/// What each drawing of the tables above leaves, one line each.
CHILD_PROGRAM(DrawAtExtremes) {
  const auto image = EmptyBitmap({16, 16});
  SurfaceOn(image)->FillRect(BrushOf(kBlue), {0, 0, 16, 16});
  const auto draw = [](const std::function<void(Gfx::Surface&)>& drawing) {
    const auto bitmap = EmptyBitmap(kWhole.size());
    const auto surface = SurfaceOn(bitmap);
    drawing(*surface);
    surface->Flush();
    PrintLine(Describe(InkOf(bitmap)));
  };
  // Each rectangle gives three lines, each layout and each line one. The parent counts on exactly
  // this order.
  for (const auto& drawing : kRectangles) {
    draw([&](Gfx::Surface& surface) { surface.FillRect(BrushOf(kRed), drawing.rect); });
    draw([&](Gfx::Surface& surface) {
      surface.DrawImage(drawing.rect, {0, 0, 16, 16}, image, false);
    });
    // Where the aspect is kept, only that it returns.
    draw([&](Gfx::Surface& surface) {
      surface.DrawImage(drawing.rect, {0, 0, 16, 16}, image, true);
    });
  }
  for (const auto& text : kLayouts) {
    draw([&](Gfx::Surface& surface) {
      surface.DrawText(text.layout, text.format, BrushOf(kRed), kText);
    });
  }
  for (const auto& line : kLines) {
    draw([&](Gfx::Surface& surface) { surface.DrawLine(PenOf(kRed, 3), line.from, line.to); });
  }
  return 0;
}

TEST(Surface, DrawsWithRectanglesAndLinesOfAnySize) {
  // A crash in GDI+ would end the whole run.
  auto child = ChildProcess::Start("DrawAtExtremes");
  for (const auto& [rect, filled, drawn] : kRectangles) {
    SCOPED_TRACE(Describe(rect));
    EXPECT_EQ(child.ReadLine(), Describe(filled));
    EXPECT_EQ(child.ReadLine(), Describe(drawn));
    // Skips the line for the kept aspect. Without this the following reads would be one line off.
    child.ReadLine();
  }
  for (const auto& [layout, format, like] : kLayouts) {
    SCOPED_TRACE(Describe(layout));
    // Stays all zero for a layout without `like`, which is also what InkOf gives for an empty
    // picture.
    Rect expected;
    if (like) {
      const auto picture = EmptyBitmap(kWhole.size());
      SurfaceOn(picture)->DrawText(*like, format, BrushOf(kRed), kText);
      expected = InkOf(picture);
      // Makes sure that the model itself shows ink; otherwise two empty pictures would pass as
      // equal.
      ASSERT_NE(expected, Rect());
    }
    EXPECT_EQ(child.ReadLine(), Describe(expected)) << format;
  }
  for (const auto& [from, to, drawn] : kLines) {
    // Only a label for failures: the end point is printed in the place of the size.
    SCOPED_TRACE(Describe({from.x, from.y, to.x, to.y}));
    EXPECT_EQ(child.ReadLine(), Describe(drawn));
  }
  // Reached only once all lines have matched up, and shows that the child came to its regular end.
  EXPECT_EQ(child.Wait(), 0U);
}

/// Whether the two, of one size, hold the same pixels.
bool HaveSamePixels(const FacePtr<Gfx::Bitmap>& a, const FacePtr<Gfx::Bitmap>& b) {
  // Only the size of `a` is read, so a smaller `b` would be read past its edge.
  const Gfx::Size size = a->GetSize();
  const auto pixels_a = a->Lock(false);
  const auto pixels_b = b->Lock(false);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      if (PixelOf(pixels_a, x, y) != PixelOf(pixels_b, x, y)) return false;
    }
  }
  return true;
}

TEST(Surface, LaysOutATextThatReachesFarOffFromTheEdgeOfItsReach) {
  // Some 160,000 pixels long, and different all along.
  std::wstring text;
  // The numbers in brackets make each stretch of the text unlike the others, so a shifted drawing
  // cannot pass for the right one.
  for (int i = 0; text.size() < 20'000; ++i) text += L'[' + std::to_wstring(i) + L']';
  const auto drawn_in = [&](const Rect& layout) {
    return Picture([&](Gfx::Surface& surface) {
      surface.DrawText(layout, 150, BrushOf(kRed), BaseString(text.c_str()));
    });
  };
  // It shows what lies 65,536 pixels into it, not 120,000.
  const auto from_afar = drawn_in({-120'000, 0, 200'000, 64});
  // The left edge counts as no further off than -65,536, so both layouts draw alike. The one at
  // -65,000 proves that a shift of 536 pixels would be noticed.
  EXPECT_TRUE(HaveSamePixels(from_afar, drawn_in({-65'536, 0, 200'000, 64})));
  EXPECT_FALSE(HaveSamePixels(from_afar, drawn_in({-65'000, 0, 200'000, 64})));
  // Without a width it has no bound there, and is drawn only from within reach.
  EXPECT_EQ(InkOf(drawn_in({-100'000, 0, 0, 64})), Rect());
  // At -60,000 the start is still within the 65,536, so ink appears; at -100,000 it is not.
  EXPECT_NE(InkOf(drawn_in({-60'000, 0, 0, 64})), Rect());
}

}  // namespace
}  // namespace test
