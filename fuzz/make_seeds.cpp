// Writes the seed corpora of the type and codec fuzz targets from the
// monitoring types: their metastrings (fuzz_type_meta), samples filled with
// random values in both XCDR versions, prefixed by the type's index
// (fuzz_monitoring_codec), and metastring + zero + sample of the monitoring
// topic types and of the hand-written "extended_*" metastrings already in
// fuzz_type_meta (fuzz_dynamic_codec; the extended ones in XCDR1 and XCDR2).
//
//   fuzz_make_seeds <source>/fuzz/corpus
#include <cstdio>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "middleware/monitoring/topics.h"
#include "middleware/monitoring/type_facts.h"
#include "tests/middleware/typesys/random_fill.h"
#include "types/metadata.h"

namespace {

// Replaces an existing file. When the path can't be opened, for instance because its folder is
// missing, it reports the error and returns, so the remaining seeds are still written.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    perror(path.c_str());
    return;
  }
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// The generator is passed by pointer so that its state advances across calls: two calls for the
// same type draw different values. The sample lives only inside this call; the caller gets just
// the octets.
std::vector<uint8_t> random_payload(DDS::TypeSupport* ts, std::mt19937* rng, int16_t representation) {
  void* sample = DDS::TypeSupport::alloc_sample(ts);
  typesys_test::random_fill(DDS::typesys::root_of(ts), sample, rng, 2);
  DDS::SerializedPayload payload;
  DDS::TypeSupport::serialize_w_repr_id(ts, sample, &payload, representation);
  DDS::TypeSupport::free_sample(ts, sample);
  return payload.bytes;
}

}  // namespace

// metastring + zero + a random sample of its type (XCDR1 unless told).
void write_dynamic_seed(const std::string& path, const std::string& meta, DDS::TypeSupport* ts, std::mt19937* rng,
                        int16_t representation = DDS::XCDR_DATA_REPRESENTATION) {
  // Builds the layout the dynamic codec target splits at the first zero: the metastring "ab" with
  // a body of 4 octets gives 2 + 1 + 4 = 7 octets, the body starting at offset 3.
  std::vector<uint8_t> seed(meta.begin(), meta.end());
  seed.push_back(0);
  const std::vector<uint8_t> body = random_payload(ts, rng, representation);
  seed.insert(seed.end(), body.begin(), body.end());
  write_file(path, seed);
}

// Follows the same parse, build and create steps as the dynamic codec target. Returns null when
// the text or the type is refused; otherwise the caller must release the result with
// delete_type_support.
DDS::TypeSupport* dynamic_support(const std::string& meta_text) {
  DDS::TypeMeta* meta = DDS::TypeMeta::parse(meta_text.c_str());
  if (meta == nullptr) return nullptr;
  DDS::DynamicTypeBuilder* builder = DDS::DynamicTypeBuilder::create_from_meta(meta);
  DDS::TypeMeta::free(meta);
  if (builder == nullptr) return nullptr;
  DDS::TypeSupport* ts = DDS::DynamicTypeSupport::create_type_support(DDS::DynamicTypeBuilder::build(builder));
  DDS::DynamicTypeBuilder::destroy(builder);
  return ts;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // A constant seed makes mt19937 yield the same sequence on every run. All loops below share it,
  // so adding or reordering types changes the random values of every seed written after that
  // point.
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    const MonitoringTypeInfo* info = monitoring_type_at(i);
    if (info->kind != MONITORING_TYPE_RECORD) continue;
    DDS::TypeSupport* ts = DDS::monitoring::monitoring_type_support(info->name);
    if (ts == nullptr) continue;
    const std::string name = info->prefix;
    const std::string meta = DDS::monitoring::type_facts_of_support(ts).metastring;
    write_file(root + "/fuzz_type_meta/" + name, std::vector<uint8_t>(meta.begin(), meta.end()));
    for (int16_t repr : {DDS::XCDR_DATA_REPRESENTATION, DDS::XCDR2_DATA_REPRESENTATION}) {
      std::vector<uint8_t> seed{static_cast<uint8_t>(i)};
      const std::vector<uint8_t> body = random_payload(ts, &rng, repr);
      seed.insert(seed.end(), body.begin(), body.end());
      // The suffix test relies on XCDR_DATA_REPRESENTATION being 0, its value in the DDS-XTypes
      // standard.
      write_file(root + "/fuzz_monitoring_codec/" + name + (repr == 0 ? ".xcdr1" : ".xcdr2"), seed);
    }
  }
  for (uint32_t t = 0; t < DDS::monitoring::kTopicCount; ++t) {
    DDS::TypeSupport* ts = DDS::monitoring::type_support_of(DDS::monitoring::topic_at(t));
    if (ts == nullptr) continue;
    // The body is encoded by the monitoring type's own support, while the fuzz target decodes it
    // with a dynamic type rebuilt from the metastring, so the seed exercises the agreement of the
    // two.
    write_dynamic_seed(root + "/fuzz_dynamic_codec/topic" + std::to_string(t),
                       DDS::monitoring::type_facts_of_support(ts).metastring, ts, &rng);
  }
  for (const char* ext : {"final", "appendable", "mutable", "union", "bitmask", "optional", "ids"}) {
    std::ifstream file(root + "/fuzz_type_meta/extended_" + ext);
    std::stringstream text;
    // A file that can't be opened leaves the text empty, and that goes to the parser like any
    // other content.
    text << file.rdbuf();
    DDS::TypeSupport* ts = dynamic_support(text.str());
    if (ts == nullptr) {
      fprintf(stderr, "extended_%s: not accepted\n", ext);
      continue;
    }
    // Both seeds carry the same metastring, but their bodies hold different random samples as well
    // as different encodings, since the generator moves on between the calls.
    write_dynamic_seed(root + "/fuzz_dynamic_codec/extended_" + ext, text.str(), ts, &rng, DDS::XCDR_DATA_REPRESENTATION);
    write_dynamic_seed(root + "/fuzz_dynamic_codec/extended_" + ext + ".xcdr2", text.str(), ts, &rng,
                       DDS::XCDR2_DATA_REPRESENTATION);
    // This support was created in this loop, unlike those looked up for the monitoring types and
    // topics above, so it is deleted here, after both seeds have used it.
    DDS::DynamicTypeSupport::delete_type_support(ts);
  }
  return 0;
}
