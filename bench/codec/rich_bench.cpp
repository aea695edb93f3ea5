// Codec throughput on a rich type (rich.idl): our dynamic type, made from
// the metastring converted from idlc's TypeObject as capture makes it,
// against the serializer idlc generates, on the same sample.
#include "bench/codec/rich_bench.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_cdrstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/codec.h"
#include "monitor/dynamic_support.h"
#include "rich.h"
#include "tests/middleware/monitoring/idlc_types.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns calls per second. The first 1000 calls are not timed, so caches and buffers are warm.
// The clock is then read once per 1000 calls, which keeps its cost out of the figure. The last
// batch may overrun the requested time, but its calls and its time both count.
template <typename F>
double rate(F&& f, double seconds = 0.4) {
  for (int i = 0; i < 1000; ++i) f();
  uint64_t calls = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i) f();
    calls += 1000;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return static_cast<double>(calls) / elapsed;
}

// The best rates of a and b over rounds taken in turn, so that a burst of
// load from other programs on the machine weighs on both alike.
template <typename A, typename B>
void best_rates(A&& a, B&& b, double* rate_a, double* rate_b) {
  *rate_a = *rate_b = 0;
  // Load from elsewhere can only lower a rate, so the maximum of eight short rounds is kept for
  // each side, 0.4 s of timing each.
  for (int round = 0; round < 8; ++round) {
    *rate_a = std::max(*rate_a, rate(a, 0.05));
    *rate_b = std::max(*rate_b, rate(b, 0.05));
  }
}

void print(const char* name, double value, const char* unit) { std::printf("%s: %.2f %s\n", name, value, unit); }

void fill_value(BenchRich_Value* v, int i) {
  // Cycles through the four union branches: i = 0 gives 1, i = 2 gives 3 (the string), i = 3 gives
  // 4 and i = 4 gives 1 again.
  v->_d = i % 4 + 1;
  switch (v->_d) {
    case 1: v->_u.i = i; break;
    case 2: v->_u.d = i * 0.5; break;
    case 3: v->_u.s = dds_string_dup("a reading's text value"); break;
    default: v->_u.v = {1.0 * i, 2.0, 3.0}; break;
  }
}

void fill(BenchRich_Rich* s) {
  // Pointers that are not set below must be null, because the serializer and
  // dds_stream_free_sample both follow them.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->id = 42;
  s->mode = BenchRich_RUN;
  s->caps = BenchRich_C0 | BenchRich_C9;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) s->grid[i][j] = static_cast<float>(i * 4 + j);
  for (int i = 0; i < 8; ++i) s->path[i] = {i * 1.0, i * 2.0, i * 3.0};
  s->readings._length = s->readings._maximum = 16;
  s->readings._buffer = static_cast<BenchRich_Reading*>(dds_alloc(16 * sizeof(BenchRich_Reading)));
  // The sequence owns its buffer, so dds_stream_free_sample releases it; this is why the buffer
  // comes from dds_alloc.
  s->readings._release = true;
  for (int i = 0; i < 16; ++i) {
    BenchRich_Reading& r = s->readings._buffer[i];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.id = i;
    fill_value(&r.value, i);
    // Even readings keep the null note left by the memset, so the sample holds both cases.
    if (i % 2) r.note = dds_string_dup("note");
    r.caps = static_cast<BenchRich_Caps>(i & 7);
  }
  s->extra = static_cast<double*>(dds_alloc(sizeof(double)));
  *s->extra = 2.5;
  s->name = dds_string_dup("rich sample");
  s->values._length = s->values._maximum = 16;
  s->values._buffer = static_cast<BenchRich_Value*>(dds_alloc(16 * sizeof(BenchRich_Value)));
  s->values._release = true;
  for (int i = 0; i < 16; ++i) {
    std::memset(static_cast<void*>(&s->values._buffer[i]), 0, sizeof(BenchRich_Value));
    // Starting at i + 1 shifts the cycle against the readings: the first element takes branch 2
    // and the last, with 16, takes branch 1.
    fill_value(&s->values._buffer[i], i + 1);
  }
  for (int i = 0; i < 64; ++i) s->blob[i] = static_cast<uint8_t>(i);
}

}  // namespace

int run_rich_bench() {
  const uint32_t version = 2;
  const dds_topic_descriptor_t& desc = BenchRich_Rich_desc;
  DDS::TypeSupport* ts = dynamic_type_support(idlc_types::convert(desc).c_str());
  if (ts == nullptr) {
    std::fprintf(stderr, "rich type: no dynamic type from its TypeObject\n");
    return 1;
  }
  BenchRich_Rich theirs;
  fill(&theirs);
  dds_ostream_t os;
  dds_ostream_init(&os, 8192, version);
  // Writes the body alone; the encapsulation header is put in front of it below.
  dds_stream_write(&os, reinterpret_cast<const char*>(&theirs), desc.m_ops);
  const size_t body = os.m_index;
  // Ours is Cyclone's sample decoded, and must encode to the same octets.
  const uint16_t id = DDS::typesys::encapsulation_id(ts, version, false);
  // The four header octets: the encapsulation id, high octet first, a zero, and the number of
  // padding octets that bring the body to a multiple of 4. A body of 13 octets gives 3, one of 16
  // gives 0.
  std::vector<uint8_t> payload{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0,
                               static_cast<uint8_t>((4 - body % 4) % 4)};
  payload.insert(payload.end(), os.m_buffer, os.m_buffer + body);
  payload.resize(payload.size() + payload[3], 0);
  void* ours = DDS::TypeSupport::alloc_sample(ts);
  std::vector<uint8_t> encoded;
  // The decode also fills ours, the sample that the serialize rounds encode, so it has to succeed
  // before anything is timed.
  if (DDS::typesys::decode(ts, payload.data(), payload.size(), ours) != DDS::RETCODE_OK ||
      DDS::typesys::encode(ts, ours, version, false, &encoded) != DDS::RETCODE_OK || encoded != payload) {
    std::fprintf(stderr, "rich type: our octets differ from Cyclone's\n");
    return 1;
  }
  // Megabytes per call; a rate in calls per second times this gives MB/s. Both sides use the same
  // size, header included, so the ratios do not depend on it.
  const double mb = static_cast<double>(payload.size()) / 1e6;
  double ser_ours = 0, ser_cyclone = 0, de_ours = 0, de_cyclone = 0;
  best_rates([&] { DDS::typesys::encode(ts, ours, version, false, &encoded); },
             [&] {
               // Rewinding makes each call overwrite the same buffer; without it the stream would
               // grow with every call.
               os.m_index = 0;
               dds_stream_write(&os, reinterpret_cast<const char*>(&theirs), desc.m_ops);
             },
             &ser_ours, &ser_cyclone);
  void* decoded = DDS::TypeSupport::alloc_sample(ts);
  // A writable copy of the body without header or padding, since normalizing works in place.
  std::vector<uint8_t> wire(os.m_buffer, os.m_buffer + body);
  BenchRich_Rich out;
  // dds_stream_read reuses the memory a sample already points to, so the first read must find null
  // pointers, not stack garbage.
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  best_rates([&] { DDS::typesys::decode(ts, payload.data(), payload.size(), decoded); },
             [&] {
               uint32_t off = 0;
               // dds_stream_read expects input that has been checked, so the check is part of
               // Cyclone's deserialize time.
               if (!dds_stream_normalize_data(reinterpret_cast<char*>(wire.data()), &off,
                                              static_cast<uint32_t>(wire.size()), false, version, desc.m_ops))
                 std::abort();
               dds_istream_t is;
               dds_istream_init(&is, static_cast<uint32_t>(wire.size()), wire.data(), version);
               dds_stream_read(&is, reinterpret_cast<char*>(&out), desc.m_ops);
             },
             &de_ours, &de_cyclone);
  ser_ours *= mb;
  ser_cyclone *= mb;
  de_ours *= mb;
  de_cyclone *= mb;
  print("codec_rich_sample_size_xcdr2", static_cast<double>(payload.size()), "bytes");
  print("codec_rich_serialize_ours_xcdr2", ser_ours, "MB/s");
  print("codec_rich_serialize_cyclone_xcdr2", ser_cyclone, "MB/s");
  print("codec_rich_serialize_ratio_xcdr2", ser_ours / ser_cyclone, "ours/cyclone");
  print("codec_rich_deserialize_ours_xcdr2", de_ours, "MB/s");
  print("codec_rich_deserialize_cyclone_xcdr2", de_cyclone, "MB/s");
  print("codec_rich_deserialize_ratio_xcdr2", de_ours / de_cyclone, "ours/cyclone");
  dds_stream_free_sample(&out, desc.m_ops);
  dds_stream_free_sample(&theirs, desc.m_ops);
  dds_ostream_fini(&os);
  // Samples are freed through their type support, so it is deleted last.
  DDS::TypeSupport::free_sample(ts, decoded);
  DDS::TypeSupport::free_sample(ts, ours);
  DDS::DynamicTypeSupport::delete_type_support(ts);
  return 0;
}
