/*
 * Takes one payload through decode, text dump and both encoders, then through a second decode and
 * encode, turning a failed check into a crash the fuzzer can record. A payload the decoder refuses
 * is a normal outcome: only the sample is freed.
 */
#include "fuzz/codec_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "middleware/type_support.h"

namespace {

// Unlike assert, this still aborts when NDEBUG is defined.
void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "codec invariant broken: %s\n", what);
  abort();
}

}  // namespace

void fuzz_decode(DDS::TypeSupport* ts, const uint8_t* payload, size_t size) {
  DDS::SerializedPayload in;
  in.bytes.assign(payload, payload + size);
  void* sample = DDS::TypeSupport::alloc_sample(ts);
  check(sample != nullptr, "alloc_sample");
  if (DDS::TypeSupport::deserialize(ts, sample, &in) == DDS::RETCODE_OK) {
    std::vector<char> text(4096);
    DDS::TypeMeta::dump_sample(DDS::TypeSupport::get_type_meta(ts), sample, text.data(), text.size(), 2);
    DDS::SerializedPayload xcdr2;
    DDS::TypeSupport::serialize_w_repr_id(ts, sample, &xcdr2, DDS::XCDR2_DATA_REPRESENTATION);
    DDS::SerializedPayload first;
    if (DDS::TypeSupport::serialize_w_repr_id(ts, sample, &first, DDS::XCDR_DATA_REPRESENTATION) == DDS::RETCODE_OK) {
      void* again = DDS::TypeSupport::alloc_sample(ts);
      check(DDS::TypeSupport::deserialize(ts, again, &first) == DDS::RETCODE_OK, "decode of own encoding");
      DDS::SerializedPayload second;
      check(DDS::TypeSupport::serialize_w_repr_id(ts, again, &second, DDS::XCDR_DATA_REPRESENTATION) ==
                DDS::RETCODE_OK,
            "re-encoding");
      // Compared with the first encoding, not with the payload, because one value can arrive in
      // several valid forms, such as either byte order.
      check(first.bytes == second.bytes, "re-encoding differs");
      DDS::TypeSupport::free_sample(ts, again);
    }
  }
  DDS::TypeSupport::free_sample(ts, sample);
}
