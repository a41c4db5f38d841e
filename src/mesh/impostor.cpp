#include "mesh/impostor.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <type_traits>

#include "mesh/levels.h"
#include "mesh/record_batches.h"

namespace sylvaxis::mesh {

namespace {

constexpr int kSamples = 4;        // a pixel's side, in samples
constexpr int64_t kSubunits = 16;  // a sample's side, in the vertices' grid
constexpr int64_t kDepthRange = int64_t{1} << 20;
constexpr int64_t kUvUnit = 4096;  // a texture coordinate's unit, in its grid
// Texture coordinates of more than this many units from a triangle's
// smallest are held there: the barycentric sums stay within 64 bits.
constexpr int64_t kUvReach = int64_t{1} << 22;
constexpr int kNarrowest = 32, kWidest = 1024;  // a cell's width in pixels
constexpr double kAmbient = 0.6, kDiffuse = 0.4;
constexpr int32_t kEmpty = INT32_MIN;

// A view: the axes of glTF's space (y up) that run right, up and towards
// the viewer across its picture. The front is seen from +Z, the side from
// +X, whose right is -Z.
struct View {
  double right[3], up[3], toward[3];
};
constexpr View kViews[2] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
// From the viewer's upper left, in the view's right, up and toward; of unit
// length to double precision's rounding (0.4, 0.7, 0.5916...).
const double kLight[3] = {-0.4, 0.7, std::sqrt(1 - 0.4 * 0.4 - 0.7 * 0.7)};

double Dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A vertex's position and normal in glTF's axes (y up), from the output's.
void ToYUp(const float in[3], Axes axes, double out[3]) {
  switch (axes) {
    case Axes::kZUp:  // (x, z, y) of POV-Ray's
      out[0] = in[0], out[1] = in[2], out[2] = -double{in[1]};
      return;
    case Axes::kPovRay:
      out[0] = in[0], out[1] = in[1], out[2] = -double{in[2]};
      return;
    case Axes::kYUp:
      break;
  }
  out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

void FromYUp(const double in[3], Axes axes, float out[3]) {
  double v[3] = {in[0], in[1], in[2]};
  if (axes == Axes::kZUp) {
    v[0] = in[0], v[1] = -in[2], v[2] = in[1];
  } else if (axes == Axes::kPovRay) {
    v[2] = -in[2];
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(v[i]);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Hands every triangle of level 0 to prepare, with its part (0 bark, 1
// leaf) and its corners in glTF's axes, on the conversion's threads, a
// batch of records at a time; and what prepare made of them (an Item, where
// it returns true) to use, one at a time in the scene's order.
template <class Item, class Prepare, class Use>
void EachTriangle(const Conversion& c, const Levels& l, Prepare prepare, Use use) {
  static_assert(std::is_trivially_copyable_v<Item>);
  const size_t room = LevelPieceRoom(c);
  const Axes axes = c.tessellation.options.axes;
  const auto put = [&](BatchOutput& out, int part, const Piece* shape) {
    if (shape == nullptr) return;
    for (const Triangle& t : shape->triangles) {
      double p[3][3];
      float uv[3][2];
      for (int k = 0; k < 3; ++k) {
        ToYUp(out.piece[t.v[k]].position, axes, p[k]);
        uv[k][0] = out.piece[t.v[k]].uv[0];
        uv[k][1] = out.piece[t.v[k]].uv[1];
      }
      Item item;
      if (prepare(part, p, uv, item)) {
        out.bytes.append(reinterpret_cast<const char*>(&item), sizeof item);
      }
    }
  };
  RecordJob job;
  job.threads = c.threads;
  job.batchRecords = ConversionBatchRecords(c);
  job.branch = [&](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    put(out, 0, LevelBranch(c, l, 0, at.record, cone, out.piece.data()));
  };
  job.leaf = [&](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    out.piece.resize(room);
    put(out, 1, LevelLeaf(c, l, 0, at.record, leaf, out.piece.data()));
  };
  job.write = [&](BatchOutput& out) {
    for (size_t at = 0; at + sizeof(Item) <= out.bytes.size(); at += sizeof(Item)) {
      Item item;
      std::memcpy(&item, out.bytes.data() + at, sizeof item);
      use(item);
    }
  };
  ReadInBatches([&](const RecordHandlers& h) { return ReadSceneAgain(c.sceneFile, h); }, job);
}

// A part's colour: its material's display colour in bytes.
struct Paint {
  uint8_t rgb[3];
  const ImpostorTexture* texture;  // or nullptr
};

uint8_t Byte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// A texel of the texture at (u, v) in kUvUnit's grid, the row counted from
// the top as glTF reads v.
const uint8_t* Texel(const ImpostorTexture& t, int64_t u, int64_t v) {
  int64_t x = FloorDiv(u * t.width, kUvUnit), y = FloorDiv(v * t.height, kUvUnit);
  if (t.repeat) {
    x = ((x % t.width) + t.width) % t.width;
    y = ((y % t.height) + t.height) % t.height;
  } else {
    x = std::clamp<int64_t>(x, 0, t.width - 1);
    y = std::clamp<int64_t>(y, 0, t.height - 1);
  }
  return &t.rgba[(static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)) *
                 4];
}

// The samples of one view: each one's depth (kEmpty where nothing covers it)
// and colour.
struct Samples {
  int width = 0, height = 0;
  std::vector<int32_t> depth;
  std::vector<uint32_t> colour;
};

struct Frame {
  double left, right, bottom, top;  // along the view's right and up
  double nearest, farthest;         // along its toward
};

void DrawView(const Conversion& c, const Levels& l, const View& view, const Frame& f,
              const Paint (&paints)[2], Samples& s) {
  s.depth.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), kEmpty);
  s.colour.assign(s.depth.size(), 0);
  const double kx = static_cast<double>(s.width * kSubunits) / (f.right - f.left);
  const double ky = static_cast<double>(s.height * kSubunits) / (f.top - f.bottom);
  const double depth = f.farthest > f.nearest ? f.farthest - f.nearest : 1;
  const double kz = static_cast<double>(kDepthRange) / depth;
  // A triangle as the drawing takes it: its corners on the samples' grid,
  // its shade and the samples it may cover, found on the reading's threads.
  struct Setup {
    int64_t x[3], y[3], z[3], u[3], v[3];
    int64_t area, shade, i0, i1, j0, j1;
    int a, b, d, part;
  };
  const auto prepare = [&](int part, const double(&p)[3][3], const float(&uv)[3][2], Setup& t) {
    int64_t(&x)[3] = t.x;
    int64_t(&y)[3] = t.y;
    int64_t(&z)[3] = t.z;
    int64_t(&u)[3] = t.u;
    int64_t(&v)[3] = t.v;
    for (int k = 0; k < 3; ++k) {
      x[k] = std::llround((Dot(p[k], view.right) - f.left) * kx);
      y[k] = std::llround((f.top - Dot(p[k], view.up)) * ky);
      z[k] = std::llround((Dot(p[k], view.toward) - f.nearest) * kz);
    }
    // Edge functions: twice the signed area, of the corners turned so that
    // it is positive.
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) {
      std::swap(order[1], order[2]);
      area = -area;
    }
    const int a = order[0], b = order[1], d = order[2];
    // The face's shade, its normal turned towards the viewer.
    const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(Dot(n, n));
    int64_t shade = 255;
    if (length > 0) {
      double facing[3] = {Dot(n, view.right) / length, Dot(n, view.up) / length,
                          Dot(n, view.toward) / length};
      if (facing[2] < 0) {
        for (double& q : facing) q = -q;
      }
      shade = std::lround(255 * (kAmbient + kDiffuse * std::max(0.0, Dot(facing, kLight))));
    }
    const ImpostorTexture* texture = paints[part].texture;
    for (int k = 0; k < 3; ++k) u[k] = v[k] = 0;
    if (texture != nullptr) {
      const double lowU = std::floor(std::min({uv[0][0], uv[1][0], uv[2][0]}));
      const double lowV = std::floor(std::min({uv[0][1], uv[1][1], uv[2][1]}));
      for (int k = 0; k < 3; ++k) {
        u[k] = std::min<int64_t>(kUvReach, std::llround((uv[k][0] - lowU) * kUvUnit));
        v[k] = std::min<int64_t>(kUvReach, std::llround((uv[k][1] - lowV) * kUvUnit));
      }
    }
    const int64_t half = kSubunits / 2;
    const int64_t lowX = std::min({x[0], x[1], x[2]}), highX = std::max({x[0], x[1], x[2]});
    const int64_t lowY = std::min({y[0], y[1], y[2]}), highY = std::max({y[0], y[1], y[2]});
    const int64_t i0 = std::max<int64_t>(0, FloorDiv(lowX - half + kSubunits - 1, kSubunits));
    const int64_t i1 = std::min<int64_t>(s.width - 1, FloorDiv(highX - half, kSubunits));
    const int64_t j0 = std::max<int64_t>(0, FloorDiv(lowY - half + kSubunits - 1, kSubunits));
    const int64_t j1 = std::min<int64_t>(s.height - 1, FloorDiv(highY - half, kSubunits));
    // A triangle between the samples covers none.
    if (i0 > i1 || j0 > j1) return false;
    t.area = area;
    t.shade = shade;
    t.i0 = i0;
    t.i1 = i1;
    t.j0 = j0;
    t.j1 = j1;
    t.a = a;
    t.b = b;
    t.d = d;
    t.part = part;
    return true;
  };
  const auto draw = [&](const Setup& t) {
    const int64_t(&x)[3] = t.x;
    const int64_t(&y)[3] = t.y;
    const int64_t(&z)[3] = t.z;
    const int64_t(&u)[3] = t.u;
    const int64_t(&v)[3] = t.v;
    const int64_t area = t.area, shade = t.shade;
    const int a = t.a, b = t.b, d = t.d;
    const Paint& paint = paints[t.part];
    const ImpostorTexture* texture = paint.texture;
    const int64_t half = kSubunits / 2;
    for (int64_t j = t.j0; j <= t.j1; ++j) {
      const int64_t py = j * kSubunits + half;
      for (int64_t i = t.i0; i <= t.i1; ++i) {
        const int64_t px = i * kSubunits + half;
        // Each corner's weight: the edge function of the edge facing it.
        const int64_t wa = (x[d] - x[b]) * (py - y[b]) - (y[d] - y[b]) * (px - x[b]);
        const int64_t wb = (x[a] - x[d]) * (py - y[d]) - (y[a] - y[d]) * (px - x[d]);
        const int64_t wd = (x[b] - x[a]) * (py - y[a]) - (y[b] - y[a]) * (px - x[a]);
        if (wa < 0 || wb < 0 || wd < 0) continue;
        const auto at = static_cast<size_t>(j * s.width + i);
        const auto near = static_cast<int32_t>((wa * z[a] + wb * z[b] + wd * z[d]) / area);
        if (s.depth[at] != kEmpty && near <= s.depth[at]) continue;
        const uint8_t* rgb = paint.rgb;
        if (texture != nullptr) {
          const int64_t tu = (wa * u[a] + wb * u[b] + wd * u[d]) / area;
          const int64_t tv = (wa * v[a] + wb * v[b] + wd * v[d]) / area;
          const uint8_t* texel = Texel(*texture, tu, tv);
          if (texel[3] < 128) continue;
          rgb = texel;
        }
        uint32_t packed = 0;
        for (int k = 0; k < 3; ++k) {
          packed |= static_cast<uint32_t>((rgb[k] * shade + 127) / 255) << (8 * k);
        }
        s.depth[at] = near;
        s.colour[at] = packed;
      }
    }
  };
  EachTriangle<Setup>(c, l, prepare, draw);
}

// The samples of a view resolved into its cell of the image, starting at
// column `column`.
void Resolve(const Samples& s, int column, Impostor& m) {
  const int cellWidth = s.width / kSamples;
  const int imageWidth = 2 * m.cellWidth;
  std::vector<uint8_t> cell(static_cast<size_t>(cellWidth) * static_cast<size_t>(m.height) * 4);
  uint64_t total[3] = {0, 0, 0}, covered = 0;
  for (int py = 0; py < m.height; ++py) {
    for (int px = 0; px < cellWidth; ++px) {
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          const auto at = static_cast<size_t>((py * kSamples + j) * s.width + px * kSamples + i);
          if (s.depth[at] == kEmpty) continue;
          ++n;
          for (int k = 0; k < 3; ++k) sum[k] += (s.colour[at] >> (8 * k)) & 0xff;
        }
      }
      uint8_t* out = &cell[(static_cast<size_t>(py) * cellWidth + px) * 4];
      constexpr uint32_t kPerPixel = kSamples * kSamples;
      out[3] = static_cast<uint8_t>((n * 255 + kPerPixel / 2) / kPerPixel);
      if (n == 0) continue;
      for (int k = 0; k < 3; ++k) {
        out[k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
        total[k] += out[k];
      }
      ++covered;
    }
  }
  // Empty pixels take their covered neighbours' mean colour, ring by ring,
  // each ring from the one before it only.
  std::vector<uint8_t> known(static_cast<size_t>(cellWidth) * m.height);
  for (size_t k = 0; k < known.size(); ++k) known[k] = cell[k * 4 + 3] > 0 ? 1 : 0;
  for (int ring = 0; ring < kImpostorBleed; ++ring) {
    std::vector<uint8_t> next = known;
    std::vector<uint8_t> filled = cell;
    for (int py = 0; py < m.height; ++py) {
      for (int px = 0; px < cellWidth; ++px) {
        const size_t at = static_cast<size_t>(py) * cellWidth + px;
        if (known[at] != 0) continue;
        uint32_t sum[3] = {0, 0, 0}, n = 0;
        const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& o : around) {
          const int qx = px + o[0], qy = py + o[1];
          if (qx < 0 || qy < 0 || qx >= cellWidth || qy >= m.height) continue;
          const size_t q = static_cast<size_t>(qy) * cellWidth + qx;
          if (known[q] == 0) continue;
          ++n;
          for (int k = 0; k < 3; ++k) sum[k] += cell[q * 4 + k];
        }
        if (n == 0) continue;
        for (int k = 0; k < 3; ++k) filled[at * 4 + k] = static_cast<uint8_t>((sum[k] + n / 2) / n);
        next[at] = 1;
      }
    }
    cell.swap(filled);
    known.swap(next);
  }
  for (int py = 0; py < m.height; ++py) {
    for (int px = 0; px < cellWidth; ++px) {
      const size_t at = static_cast<size_t>(py) * cellWidth + px;
      uint8_t* out = &m.pixels[(static_cast<size_t>(py) * imageWidth + column + px) * 4];
      for (int k = 0; k < 4; ++k) out[k] = cell[at * 4 + k];
      if (known[at] == 0 && covered > 0) {
        for (int k = 0; k < 3; ++k)
          out[k] = static_cast<uint8_t>((total[k] + covered / 2) / covered);
      }
    }
  }
}

// A cell's width: the power of two nearest (by ratio) to what the wider of
// the two pictures' aspect gives at the image's height.
int CellWidth(double wide, double tall) {
  if (!(tall > 0) || !(wide > 0)) return kImpostorHeight;
  const double wanted = kImpostorHeight * wide / tall;
  int width = kImpostorHeight;
  while (width < kWidest && wanted > width * std::numbers::sqrt2) width *= 2;
  while (width > kNarrowest && wanted < width / std::numbers::sqrt2) width /= 2;
  return width;
}

}  // namespace

Impostor DrawImpostor(const Conversion& c, const Levels& l, const ImpostorTexture& bark,
                      const ImpostorTexture& leaf) {
  Impostor m;
  double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  struct Corners {
    double p[3][3];
  };
  EachTriangle<Corners>(
      c, l,
      [](int, const double(&p)[3][3], const float(&)[3][2], Corners& t) {
        std::memcpy(t.p, p, sizeof t.p);
        return true;
      },
      [&](const Corners& t) {
        for (const auto& corner : t.p) {
          for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], corner[i]);
            high[i] = std::max(high[i], corner[i]);
          }
        }
      });
  if (low[0] > high[0]) return m;  // no triangles: no picture
  m.height = kImpostorHeight;
  m.cellWidth = CellWidth(std::max(high[0] - low[0], high[2] - low[2]), high[1] - low[1]);
  m.pixels.assign(static_cast<size_t>(2 * m.cellWidth) * static_cast<size_t>(m.height) * 4, 0);
  // One transparent pixel beyond the bounds on every side; a flat tree
  // keeps a frame one unit of its height wide.
  const double tall = high[1] - low[1] > 0 ? high[1] - low[1] : 1;
  const double rise = tall / (m.height - 2);
  m.low[1] = low[1] - rise;
  m.high[1] = high[1] + rise;
  for (const int i : {0, 2}) {
    const double wide = high[i] - low[i] > 0 ? high[i] - low[i] : tall;
    const double step = wide / (m.cellWidth - 2);
    const double middle = (low[i] + high[i]) / 2;
    m.low[i] = high[i] > low[i] ? low[i] - step : middle - wide / 2;
    m.high[i] = high[i] > low[i] ? high[i] + step : middle + wide / 2;
  }
  // The trunk's axis, from the first branch's base (POV-Ray's axes, before
  // the scale), held inside the frame.
  const double scale = c.tessellation.options.scale;
  const std::vector<float>& axes = l.branches.axes;
  m.cross[0] = axes.empty() ? (m.low[0] + m.high[0]) / 2 : axes[0] * scale;
  m.cross[1] = axes.empty() ? (m.low[2] + m.high[2]) / 2 : -double{axes[2]} * scale;
  m.cross[0] = std::clamp(m.cross[0], m.low[0], m.high[0]);
  m.cross[1] = std::clamp(m.cross[1], m.low[2], m.high[2]) + 0.0;  // never -0

  const auto paint = [](const Material& material, const ImpostorTexture& t) {
    Paint p{{Byte(material.display.r), Byte(material.display.g), Byte(material.display.b)},
            t.rgba.empty() ? nullptr : &t};
    return p;
  };
  const Paint paints[2] = {paint(c.bark, bark), paint(c.leaf, leaf)};
  const Frame frames[2] = {{m.low[0], m.high[0], m.low[1], m.high[1], m.low[2], m.high[2]},
                           {-m.high[2], -m.low[2], m.low[1], m.high[1], m.low[0], m.high[0]}};
  Samples s;
  s.width = m.cellWidth * kSamples;
  s.height = m.height * kSamples;
  for (int v = 0; v < 2; ++v) {
    DrawView(c, l, kViews[v], frames[v], paints, s);
    Resolve(s, v * m.cellWidth, m);
  }
  return m;
}

const Piece& ImpostorPiece() {
  static const Piece piece = [] {
    Piece p;
    p.vertices = 8;
    p.triangles = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}};
    p.along = {0, 0, 1, 1, 0, 0, 1, 1};
    return p;
  }();
  return piece;
}

void ImpostorVertices(const Impostor& m, Axes axes, Vertex out[8]) {
  // Counter-clockwise seen from the viewer of each picture: its foot's left
  // and right corners, then its top's right and left.
  const double z = m.cross[1], x = m.cross[0];
  const double corners[8][3] = {{m.low[0], m.low[1], z},   {m.high[0], m.low[1], z},
                                {m.high[0], m.high[1], z}, {m.low[0], m.high[1], z},
                                {x, m.low[1], m.high[2]},  {x, m.low[1], m.low[2]},
                                {x, m.high[1], m.low[2]},  {x, m.high[1], m.high[2]}};
  const float uv[8][2] = {{0, 1},    {0.5f, 1}, {0.5f, 0}, {0, 0},
                          {0.5f, 1}, {1, 1},    {1, 0},    {0.5f, 0}};
  const double normals[2][3] = {{0, 0, 1}, {1, 0, 0}};
  for (int k = 0; k < 8; ++k) {
    FromYUp(corners[k], axes, out[k].position);
    FromYUp(normals[k / 4], axes, out[k].normal);
    out[k].uv[0] = uv[k][0];
    out[k].uv[1] = uv[k][1];
  }
}

void ImpostorWindColours(WindColour out[8]) {
  for (int k = 0; k < 8; ++k) {
    const float top = ImpostorPiece().along[static_cast<size_t>(k)];
    // Swayed from the trunk's foot, at the origin, by the height up the
    // quads.
    out[k] = WindColour{{top, 0, 0, 0}, {0, 0, 0}, top};
  }
}

}  // namespace sylvaxis::mesh
