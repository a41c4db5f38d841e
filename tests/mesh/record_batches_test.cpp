#include "mesh/record_batches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scene_text.h"

namespace sylvaxis::mesh {
namespace {

// A scene of `branches` cones and `leaves` built-in leaves, each cone's base
// x its number, each leaf's translate x its number; `after` is put after the
// last line.
std::string Scene(int branches, int leaves, const std::string& after = "") {
  std::vector<std::string> cones;
  for (int i = 0; i < branches; ++i) {
    cones.push_back("cone { < " + std::to_string(i) + ", 0, 0 >, 0.05 < 0, 0.35, 0 >, 0.03 }");
  }
  std::vector<std::string> spheres;
  for (int i = 0; i < leaves; ++i) {
    spheres.push_back(
        "sphere { < 0, 1, 0 >, 1 scale < 1, 2, 0.5 > scale 0.007 rotate < 54, -5, -54 >"
        "translate < " +
        std::to_string(i) + ", 0.7, -0.3 > }");
  }
  return testing::SceneText(cones, spheres) + after;
}

// What the writing saw, in its order: a branch as its number, a leaf as
// 1000 + its number, each with its first vertex.
struct Seen {
  std::vector<int> records;
  std::vector<unsigned long long> firstVertices;
  std::string error;  // the message of what the run threw
};

// The job that marks each record in its batch's bytes, and fails at the
// records `failAt` names (by their marks) and at the writing of `writeFailsAt`.
RecordJob MarkingJob(Seen& seen, int threads, size_t batchRecords, std::vector<int> failAt,
                     int writeFailsAt) {
  RecordJob job;
  job.threads = threads;
  job.batchRecords = batchRecords;
  job.vertices = [](bool leaf, size_t) -> unsigned long long { return leaf ? 5 : 3; };
  const auto mark = [failAt](int record, const RecordPlace& at, BatchOutput& out) {
    for (const int fault : failAt) {
      if (fault == record) throw std::runtime_error("record " + std::to_string(record));
    }
    out.bytes += std::to_string(record) + ' ' + std::to_string(at.firstVertex) + '\n';
  };
  job.branch = [mark](const ConeRecord& cone, const RecordPlace& at, BatchOutput& out) {
    EXPECT_EQ(cone.base[0], static_cast<double>(at.record));
    mark(static_cast<int>(at.record), at, out);
  };
  job.leaf = [mark](const LeafRecord& leaf, const RecordPlace& at, BatchOutput& out) {
    EXPECT_EQ(leaf.translate[0], static_cast<double>(at.record));
    mark(1000 + static_cast<int>(at.record), at, out);
  };
  job.write = [&seen, writeFailsAt](BatchOutput& out) {
    size_t from = 0;
    while (from < out.bytes.size()) {
      const size_t end = out.bytes.find('\n', from);
      int record = 0;
      unsigned long long vertex = 0;
      std::sscanf(out.bytes.c_str() + from, "%d %llu", &record, &vertex);
      if (record == writeFailsAt) throw std::runtime_error("writing " + std::to_string(record));
      seen.records.push_back(record);
      seen.firstVertices.push_back(vertex);
      from = end + 1;
    }
  };
  return job;
}

void ReadMarked(const std::string& text, const RecordJob& job, Seen& seen) {
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  try {
    ReadInBatches([&](const RecordHandlers& h) { return ReadScene(file, h); }, job);
  } catch (const std::exception& e) {
    seen.error = e.what();
  }
  std::fclose(file);
}

// The marks of the records before the mark `end`.
std::vector<int> Records(int branches, int leaves, int end = 1 << 30) {
  std::vector<int> records;
  for (int i = 0; i < branches && i < end; ++i) records.push_back(i);
  for (int i = 0; i < leaves && 1000 + i < end; ++i) records.push_back(1000 + i);
  return records;
}

TEST(RecordBatches, WritesEveryRecordOnceInTheScenesOrder) {
  const std::string text = Scene(50, 40);
  for (const int threads : {1, 2, 3, 8}) {
    for (const size_t batch : {size_t{1}, size_t{7}, size_t{1000}}) {
      Seen seen;
      ReadMarked(text, MarkingJob(seen, threads, batch, {}, -1), seen);
      EXPECT_EQ(seen.error, "");
      EXPECT_EQ(seen.records, Records(50, 40)) << threads << " threads, " << batch;
      ASSERT_EQ(seen.firstVertices.size(), 90u);
      // Three vertices a branch, five a leaf, counted over both kinds.
      EXPECT_EQ(seen.firstVertices[49], 49u * 3);
      EXPECT_EQ(seen.firstVertices[50], 50u * 3);
      EXPECT_EQ(seen.firstVertices[89], 50u * 3 + 39 * 5);
    }
  }
}

// The scene without its last `count` characters.
std::string Cut(const std::string& text, size_t count) {
  return text.substr(0, text.size() - count);
}

// The scene with its first `from` replaced by `to`.
std::string Changed(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Whichever thread gets there first, the run stops at the first error in
// the scene's order, having written every record before it and none after.
TEST(RecordBatches, StopsAtTheFirstErrorInTheScenesOrder) {
  const std::string scene = Scene(60, 30);
  const size_t tail = std::string("// End of Tree File\r\n").size();
  const struct {
    const char* name;
    std::string text;
    std::vector<int> failAt;
    int writeFailsAt;
    std::string error;   // the start of its message
    int firstUnwritten;  // the mark of the first record not written
  } cases[] = {
      {"two records", scene, {1020, 12}, -1, "record 12", 12},
      {"a record and the writing", scene, {40}, 25, "writing 25", 25},
      {"the writing and a record", scene, {25}, 40, "record 25", 25},
      {"a record and a cut scene", Cut(scene, tail), {1005}, -1, "record 1005", 1005},
      // The reading reaches the cut after the last batch is handed on.
      {"the last record and a cut scene", Cut(scene, tail), {1029}, -1, "record 1029", 1029},
      {"a malformed record and a cut scene",
       Cut(Changed(scene, "< 33,", "< 33 "), tail),
       {},
       -1,
       "malformed branch record",
       33},
      {"a cut scene", Cut(scene, tail), {}, -1, "the scene ends early", 1 << 30},
      {"a record and text after the end", Scene(60, 30, "junk\r\n"), {50}, -1, "record 50", 50},
  };
  for (const auto& c : cases) {
    for (const int threads : {1, 2, 5}) {
      for (const size_t batch : {size_t{1}, size_t{4}}) {
        Seen seen;
        ReadMarked(c.text, MarkingJob(seen, threads, batch, c.failAt, c.writeFailsAt), seen);
        EXPECT_EQ(seen.error.substr(0, c.error.size()), c.error)
            << c.name << ", " << threads << " threads, " << batch << ": " << seen.error;
        EXPECT_EQ(seen.records, Records(60, 30, c.firstUnwritten))
            << c.name << ", " << threads << " threads, " << batch;
      }
    }
  }
}

TEST(RecordBatches, RunsOverRecordNumbersInOrder) {
  for (const int threads : {1, 4}) {
    for (const unsigned long long count : {0ULL, 1ULL, 1000ULL}) {
      RecordJob job;
      job.threads = threads;
      job.batchRecords = 7;
      job.vertices = [](bool, size_t record) -> unsigned long long { return record % 3; };
      std::string written;
      job.write = [&](BatchOutput& out) { written += out.bytes; };
      RunInBatches(count, job,
                   [](unsigned long long first, unsigned long long end, const RecordPlace& at,
                      BatchOutput& out) {
                     unsigned long long vertex = at.firstVertex;
                     for (unsigned long long r = first; r < end; ++r) {
                       out.bytes += std::to_string(r) + ":" + std::to_string(vertex) + " ";
                       vertex += r % 3;
                     }
                   });
      std::string expected;
      unsigned long long vertex = 0;
      for (unsigned long long r = 0; r < count; ++r) {
        expected += std::to_string(r) + ":" + std::to_string(vertex) + " ";
        vertex += r % 3;
      }
      EXPECT_EQ(written, expected) << threads << " threads, " << count;
    }
  }
}

// A batch of the largest pieces stays as small as one of the smallest, and
// holds at least one record.
TEST(RecordBatches, BatchesHoldAboutAsManyVerticesWhateverThePieces) {
  const size_t most = BatchRecords(1);
  for (const uint32_t vertices : {0u, 34u, 43u, 2112u, 8192u}) {
    EXPECT_GE(BatchRecords(vertices), 1u) << vertices;
    EXPECT_LE(BatchRecords(vertices) * vertices, most) << vertices;
  }
  EXPECT_EQ(BatchRecords(1u << 20), 1u);
}

}  // namespace
}  // namespace sylvaxis::mesh
