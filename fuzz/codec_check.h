// The decoder check shared by the codec fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DDS {
class TypeSupport;
}

// Decodes the payload into a fresh sample of ts. A decoded sample is
// rendered, encoded again in both XCDR versions, and the XCDR1 encoding
// decoded once more; its re-encoding must be identical (the codec keeps
// everything it accepted). Aborts on a broken invariant.
void fuzz_decode(DDS::TypeSupport* ts, const uint8_t* payload, size_t size);
