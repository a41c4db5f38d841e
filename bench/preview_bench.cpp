// What the preview costs per segment and per picture: the three views of a
// segment, and turning the frame buffer into terminal cells or a sixel image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "numbers/extended.h"
#include "params/tree_parameters.h"
#include "platform/sixel.h"
#include "platform/terminal_picture.h"
#include "preview/palette.h"
#include "preview/preview_screen.h"
#include "preview/views.h"

namespace sylvaxis {
namespace {

// Segments of the default tree's sizes in every direction, some running off
// the screen.
void BM_DrawSegmentViews(benchmark::State& state) {
  SetArithmeticMode();
  TreeParameters params;
  SetDefaults(params);
  uint32_t randomSeed = 0;
  DeriveQuantities(params, randomSeed);
  const auto preview = std::make_unique<Preview>();
  Console console;
  std::vector<Real48> coordinates;
  for (int i = -40; i <= 40; ++i) {
    coordinates.push_back(StoreReal48(ExtendedFromInt(i) / ExtendedFromInt(50)));
  }
  const size_t n = coordinates.size();
  size_t i = 0;
  for (auto _ : state) {
    DrawSegmentViews(*preview, console, params, coordinates[i % n], coordinates[(i * 7) % n],
                     coordinates[(i * 13) % n], coordinates[(i * 3 + 1) % n],
                     coordinates[(i * 5 + 2) % n], coordinates[(i * 11 + 3) % n], BranchColour);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawSegmentViews);

// A frame with lines all over it, as a grown tree leaves it.
const FrameBuffer& BusyFrame() {
  static FrameBuffer frame = [] {
    FrameBuffer f{};
    for (int i = 0; i < kScreenWidth * kScreenHeight; i += 7) {
      f.pixels[i] = static_cast<uint8_t>(i % 3 == 0 ? BranchColour : LeafColour);
    }
    return f;
  }();
  return frame;
}

// One live picture for a terminal of the given size: the dots, then the
// cells that changed since an empty screen.
void BM_TerminalPicture(benchmark::State& state) {
  const TerminalLayout layout =
      LayoutFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
  const TerminalColours colours = ColoursFor(Palette8(BuildPalette()), ColourDepth::kTrueColour);
  const std::vector<uint8_t> blank(static_cast<size_t>(layout.columns * layout.DotRows()), 0);
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> shown = blank;
    out.clear();
    AppendChangedCells(DotsOf(BusyFrame(), layout), shown, layout, colours, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_picture"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TerminalPicture)->Args({80, 24})->Args({200, 60})->Args({320, 100});

// One live picture for a terminal that draws sixels, at each whole scale.
void BM_SixelPicture(benchmark::State& state) {
  const Palette palette8 = Palette8(BuildPalette());
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    AppendSixelPicture(BusyFrame(), palette8, static_cast<int>(state.range(0)), out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_picture"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SixelPicture)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
}  // namespace sylvaxis

BENCHMARK_MAIN();
