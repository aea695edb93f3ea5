// Codec throughput: serializing and deserializing a
// DDSMonitoring::DataWriterDescription with a 2 kB metastring, with our type
// support and with the serializer Cyclone's idlc generates for the same type
// (writer_description.idl), in the same run. Deserializing with Cyclone is
// what its receive path does: validate/normalize, then read into a sample.
// Then the same on a rich type (rich_bench.cpp).
#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_cdrstream.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/codec/rich_bench.h"
#include "middleware/type_support.h"
#include "middleware/typesys/codec.h"
#include "types/monitoring_types.h"
#include "types/typesupport_family.h"
#include "writer_description.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each pass takes a text of length L to 2L + 1, so 500 characters become 1001, 2003, then 4007. An
// empty metastring still ends the loop, since the newline alone makes it grow.
std::string metastring_2k(DDS::TypeSupport* ts) {
  std::string text = DDS::typesys::metastring_of(ts);
  while (text.size() < 2048) text += "\n" + text;
  // The cut gives exactly 2048 characters however long the type's own metastring is, usually in
  // the middle of a line. The result is only payload and need not parse.
  return text.substr(0, 2048);
}

// The extra byte copies the terminator that c_str() guarantees. The caller owns the malloc'd
// result.
char* dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Every value set here has its twin in fill_cyclone. Change one without the other and the octet
// comparison in run fails.
void fill_ours(DDSMonitoring::DataWriterDescription* d, const std::string& meta) {
  // The three keys get the distinct ranges 0-15, 16-31 and 32-47, so swapped key fields would show
  // up in the comparison. typehash runs from 0xf0 to 0xff, which still fits a byte.
  for (int i = 0; i < 16; ++i) {
    d->entity_key.value[i] = static_cast<uint8_t>(i);
    d->publisher_entity_key.value[i] = static_cast<uint8_t>(i + 16);
    d->topic_entity_key.value[i] = static_cast<uint8_t>(i + 32);
    d->typehash[i] = static_cast<uint8_t>(0xf0 + i);
  }
  d->domain_id = 7;
  d->process_id = 4242;
  d->type_name = dup("ShapeTypeExtended");
  d->topic_name = dup("rt/chatter/square");
  d->metastring = dup(meta);
  d->serialized_sample_max_size = 4096;
  d->serialized_sample_min_size = 64;
  d->serialized_key_max_size = 16;
  d->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  d->qos.reliability.max_blocking_time = {0, 100000000};
  d->qos.history.depth = 1;
  d->qos.resource_limits = {-1, -1, -1};
  d->qos.liveliness.lease_duration = {0x7fffffff, 0xffffffffu};
  // The size travels beside the bytes because the 11 characters are copied without a terminator.
  d->qos.user_data.size = 11;
  std::memcpy(d->qos.user_data.value, "name=talker", 11);
  d->qos.writer_data_lifecycle.autodispose_unregistered_instances = true;
  // A reference to the pointer inside the sample, so the assignment below changes the sample
  // itself. A sequence that is already there is freed first, or it would leak.
  auto*& rep = d->qos.data_representation.value;
  if (rep) {
    std::free(rep->buffer);
    std::free(rep);
  }
  rep = static_cast<DDS::Sequence<DDS::DataRepresentationId_t>*>(std::malloc(sizeof *rep));
  rep->buffer = static_cast<DDS::DataRepresentationId_t*>(std::malloc(2 * sizeof(DDS::DataRepresentationId_t)));
  rep->buffer[0] = 0;
  rep->buffer[1] = 2;
  rep->length = rep->maximum = 2;
}

// Takes the identifying fields from d but repeats the QoS values as literals, so those must be
// kept in step with fill_ours by hand.
void fill_cyclone(BenchMon_DataWriterDescription* c, const DDSMonitoring::DataWriterDescription& d) {
  // The caller's struct is an uninitialized local. Zeroing it gives the fields not set below a
  // defined value and leaves no wild pointers for dds_stream_free_sample.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  std::memcpy(c->entity_key.value, d.entity_key.value, 16);
  std::memcpy(c->publisher_entity_key.value, d.publisher_entity_key.value, 16);
  std::memcpy(c->topic_entity_key.value, d.topic_entity_key.value, 16);
  std::memcpy(c->typehash, d.typehash, 16);
  c->domain_id = d.domain_id;
  c->process_id = d.process_id;
  // type_name and topic_name are arrays inside the struct, so the names in fill_ours must fit them
  // with their terminators. metastring is a pointer and gets its own copy from Cyclone's
  // allocator.
  std::strcpy(c->type_name, d.type_name);
  std::strcpy(c->topic_name, d.topic_name);
  c->metastring = dds_string_dup(d.metastring);
  c->serialized_sample_max_size = d.serialized_sample_max_size;
  c->serialized_sample_min_size = d.serialized_sample_min_size;
  c->serialized_key_max_size = d.serialized_key_max_size;
  c->qos.reliability.kind = BenchDDS_RELIABLE_RELIABILITY_QOS;
  c->qos.reliability.max_blocking_time = {0, 100000000};
  c->qos.history.depth = 1;
  c->qos.resource_limits = {-1, -1, -1};
  c->qos.liveliness.lease_duration = {0x7fffffff, 0xffffffffu};
  c->qos.user_data.size = 11;
  std::memcpy(c->qos.user_data.value, "name=talker", 11);
  c->qos.writer_data_lifecycle.autodispose_unregistered_instances = true;
  auto& rep = c->qos.data_representation.value;
  rep._buffer = static_cast<int16_t*>(dds_alloc(2 * sizeof(int16_t)));
  rep._buffer[0] = 0;
  rep._buffer[1] = 2;
  rep._length = rep._maximum = 2;
  // Marks the buffer as owned by the sequence, so that freeing the sample releases it too.
  rep._release = true;
}

// Runs f repeatedly for about `seconds` and returns the calls per second.
template <typename F>
double rate(F&& f, double seconds = 0.4) {
  for (int i = 0; i < 1000; ++i) f();  // warm up
  uint64_t calls = 0;
  auto start = Clock::now();
  double elapsed = 0;
  // The clock is read once per 1000 calls to keep its cost out of the figure. The run may
  // overshoot by part of a batch, which is harmless because the division uses the time really
  // elapsed.
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i) f();
    calls += 1000;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return static_cast<double>(calls) / elapsed;
}

void print(const char* name, double value, const char* unit) { std::printf("%s: %.2f %s\n", name, value, unit); }

// Measures one XCDR version, 1 or 2, and returns non-zero when there is no type support or the
// encodings differ.
int run(uint32_t version) {
  DDS::TypeSupport* ts = DDSMonitoring_DataWriterDescriptionTypeSupport_get_instance();
  if (!ts) {
    std::fprintf(stderr, "no type support for DDSMonitoring::DataWriterDescription\n");
    return 1;
  }
  const dds_topic_descriptor_t& desc = BenchMon_DataWriterDescription_desc;
  auto* ours = static_cast<DDSMonitoring::DataWriterDescription*>(DDS::TypeSupport::alloc_sample(ts));
  fill_ours(ours, metastring_2k(ts));
  BenchMon_DataWriterDescription theirs;
  fill_cyclone(&theirs, *ours);

  // The two encodings must be the same octets, or the comparison means nothing.
  std::vector<uint8_t> payload;
  // Our payload starts with a 4-byte encapsulation header. dds_stream_write produces the body
  // alone, so the comparison below skips 4 bytes of ours.
  DDS::typesys::encode(ts, ours, version, false, &payload);
  dds_ostream_t os;
  dds_ostream_init(&os, 4096, version);
  dds_stream_write(&os, reinterpret_cast<const char*>(&theirs), desc.m_ops);
  const size_t body = os.m_index;
  // The size test comes first so that memcmp cannot read past our payload. Ours may be longer than
  // header and body, and such trailing bytes are not compared.
  if (payload.size() < 4 + body || std::memcmp(payload.data() + 4, os.m_buffer, body) != 0) {
    std::fprintf(stderr, "XCDR%u: our octets differ from Cyclone's\n", version);
    return 1;
  }
  // One size serves both sides, so each ratio is purely one of call rates. With 2400 bytes,
  // 500,000 calls per second come out as 0.0024 * 500,000 = 1200 MB/s.
  const double mb = static_cast<double>(payload.size()) / 1e6;

  double ser_ours = rate([&] { DDS::typesys::encode(ts, ours, version, false, &payload); }) * mb;
  double ser_cyclone = rate([&] {
                         // Rewinds the stream so that each call overwrites the last one. Otherwise
                         // the buffer would grow with every call, and the copy into wire below
                         // relies on the body starting at offset 0.
                         os.m_index = 0;
                         dds_stream_write(&os, reinterpret_cast<const char*>(&theirs), desc.m_ops);
                       }) * mb;

  auto* decoded = DDS::TypeSupport::alloc_sample(ts);
  double de_ours = rate([&] { DDS::typesys::decode(ts, payload.data(), payload.size(), decoded); }) * mb;
  // Normalizing works in place and needs writable bytes, so it gets a copy of the body without a
  // header.
  std::vector<uint8_t> wire(os.m_buffer, os.m_buffer + body);
  BenchMon_DataWriterDescription out;
  // The reads reuse this one sample, so its pointers must start as null and not as stack garbage.
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  double de_cyclone = rate([&] {
                        // dds_stream_normalize_data advances the offset, so each call has to start
                        // again from 0.
                        uint32_t off = 0;
                        if (!dds_stream_normalize_data(reinterpret_cast<char*>(wire.data()), &off,
                                                       static_cast<uint32_t>(wire.size()), false, version, desc.m_ops))
                          std::abort();
                        dds_istream_t is;
                        dds_istream_init(&is, static_cast<uint32_t>(wire.size()), wire.data(), version);
                        dds_stream_read(&is, reinterpret_cast<char*>(&out), desc.m_ops);
                      }) * mb;

  std::string v = "_xcdr" + std::to_string(version);
  print(("codec_sample_size" + v).c_str(), static_cast<double>(payload.size()), "bytes");
  print(("codec_serialize_ours" + v).c_str(), ser_ours, "MB/s");
  print(("codec_serialize_cyclone" + v).c_str(), ser_cyclone, "MB/s");
  print(("codec_serialize_ratio" + v).c_str(), ser_ours / ser_cyclone, "ours/cyclone");
  print(("codec_deserialize_ours" + v).c_str(), de_ours, "MB/s");
  print(("codec_deserialize_cyclone" + v).c_str(), de_cyclone, "MB/s");
  print(("codec_deserialize_ratio" + v).c_str(), de_ours / de_cyclone, "ours/cyclone");

  // Frees only what the two samples point to, as the structs themselves are locals.
  dds_stream_free_sample(&out, desc.m_ops);
  dds_stream_free_sample(&theirs, desc.m_ops);
  dds_ostream_fini(&os);
  DDS::TypeSupport::free_sample(ts, decoded);
  DDS::TypeSupport::free_sample(ts, ours);
  return 0;
}

}  // namespace

// The first non-zero result skips the remaining runs. The || also turns the result into an exit
// status of 0 or 1.
int main() { return run(1) || run(2) || run_rich_bench(); }
